/*
 * Works out who made the text, picture and voice of a shot from stored source marks, provider
 * references and file paths, and counts the verdicts. Each judge function returns a role together
 * with the sentence that explains it, and evidence that does not settle the matter gives unknown.
 * The image has to be judged first, because judge_video takes that verdict and passes it on for
 * stills. summarize_ai_participation then tallies the finished rows.
 */
#include "services/jianying/shot_provenance.h"

#include <fmt/format.h>

#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

}  // namespace

std::string_view role_label(ProvenanceRole role) {
  switch (role) {
    case ProvenanceRole::ai:
      return "AI 生成";
    case ProvenanceRole::user:
      return "用户提供或手动编辑";
    case ProvenanceRole::none:
      return "无";
    case ProvenanceRole::unknown:
      // Leaves the switch for the final return, which also catches a value outside the enum.
      // Without a default label, compilers can warn when a new role has no case.
      break;
  }
  return "无法判定";
}

MediaFileKind classify_media_file(std::string_view stored_path) {
  std::string path = trimmed(stored_path);
  // Separators are unified before the path is split, so "storyboard_videos\7_still.mp4" is seen as
  // folder "storyboard_videos" and file "7_still.mp4" and becomes still_clip.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::string folder = media_path_first_component(path);
  const auto slash = path.rfind('/');
  const std::string_view file_name =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (folder == "storyboard_videos") {
    // "_still.mp4" must end the name, while "_import." may be followed by any extension, as in
    // "7_import.mov". Both tests are case-sensitive and count only inside the storyboard folders;
    // under "materials" the folder alone decides.
    if (ends_with(file_name, "_still.mp4")) return MediaFileKind::still_clip;
    if (file_name.find("_import.") != std::string_view::npos) return MediaFileKind::imported_video;
    return MediaFileKind::other;
  }
  if (folder == "storyboard_audios") {
    return file_name.find("_import.") != std::string_view::npos ? MediaFileKind::imported_audio
                                                                : MediaFileKind::other;
  }
  if (folder == "materials") return MediaFileKind::material_folder;
  if (folder == "imported_media") return MediaFileKind::package_import;
  return MediaFileKind::other;
}

std::string provider_label(const ProviderRef& provider) {
  if (provider.kind == ProviderRef::Kind::deleted) {
    return fmt::format("供应商 #{}，该供应商记录已删除，名称查不到", provider.id);
  }
  const std::string name = trimmed(provider.name);
  const std::string model = trimmed(provider.model);
  if (!model.empty()) return fmt::format("供应商「{}」，模型 {}", name, model);
  return fmt::format("供应商「{}」", name);
}

RoleJudgement judge_current_image(const ImageEvidence& image) {
  if (!image.present) return {ProvenanceRole::none, "没有分镜图"};
  const std::string source = trimmed(image.source);
  if (source == "ai") {
    // The mark "ai" is not enough for an AI verdict; a provider id must back it. Without one the
    // role is unknown, and legacy_shot only chooses which explanation is given.
    if (image.provider.has_id()) {
      return {ProvenanceRole::ai, fmt::format("AI 生成的分镜图（{}）", provider_label(image.provider))};
    }
    if (image.legacy_shot) {
      return {ProvenanceRole::unknown,
              "升级前的镜头，分镜图的来源标记为迁移补填（没有供应商记录），分不清是 AI 生成还是用户的图"};
    }
    return {ProvenanceRole::unknown, "分镜图来源标记为 ai 但没有供应商记录（工程包导入的图、旧图补记会这样），无法判定"};
  }
  if (source == "user") return {ProvenanceRole::user, "用户上传的分镜图"};
  if (source == "import") return {ProvenanceRole::user, "用户导入的分镜图"};
  return {ProvenanceRole::unknown, fmt::format("分镜图来源标记「{}」不认识", source)};
}

RoleJudgement judge_text_source(std::string_view shot_source, std::string_view dialogue, std::string_view narration) {
  // Tested before the source mark, so a shot marked "ai" with neither dialogue nor narration
  // counts as none and does not raise the AI text count.
  if (is_blank(dialogue) && is_blank(narration)) return {ProvenanceRole::none, "旁白与对白都为空"};
  const std::string source = trimmed(shot_source);
  if (source == "ai") return {ProvenanceRole::ai, "分镜来源标记为 ai（AI 拆分镜写入）；之后是否经人工修改无法判定"};
  if (source == "legacy") {
    return {ProvenanceRole::unknown, "升级前的镜头，来源标记为迁移补填（legacy），分不清是 AI 拆分镜还是手写"};
  }
  if (source == "user") return {ProvenanceRole::user, "分镜来源标记为 user（手动加镜或规则式脚本骨架）"};
  if (source == "import") return {ProvenanceRole::user, "分镜来源标记为 import（用户导入）"};
  return {ProvenanceRole::unknown, fmt::format("分镜来源标记「{}」不认识", source)};
}

namespace {

// A picture placed from the material library is the user's whatever role the image verdict has;
// the material record only changes the wording. For any other picture the image's role is passed
// on, so an AI image without a video gives an AI visual.
RoleJudgement judge_without_video(const RoleJudgement& image, const StillImagePlace& still_image) {
  switch (still_image.kind) {
    case StillImagePlace::Kind::material_folder: {
      std::string material;
      if (!still_image.material) {
        material = "素材库目录里的图片（素材库里已找不到对应条目）";
      } else if (still_image.material->deleted) {
        material = fmt::format("素材库图片「{}」（该素材条目已删除）", trimmed(still_image.material->title));
      } else {
        material = fmt::format("素材库图片「{}」", trimmed(still_image.material->title));
      }
      return {ProvenanceRole::user,
              fmt::format("没有视频；{}，一键铺满设为当前图，成片时本机做成静图段（不算 AI）", material)};
    }
    case StillImagePlace::Kind::package_material:
      return {ProvenanceRole::user,
              "没有视频；工程包导入的图片，原作品里是一键铺满设为当前图的素材库图片（素材条目不随包导入），"
              "成片时本机做成静图段（不算 AI）"};
    case StillImagePlace::Kind::elsewhere:
      break;
  }
  return {image.role, fmt::format("没有视频；{}", image.detail)};
}

}  // namespace

RoleJudgement judge_video(const std::optional<FinishedTask>& video, const RoleJudgement& image,
                          const StillImagePlace& still_image) {
  if (!video) return judge_without_video(image, still_image);
  // A provider id outranks the path: a file named like an import is still judged AI when a
  // provider is recorded. Only without one does the location decide.
  if (video->provider.has_id()) {
    return {ProvenanceRole::ai, fmt::format("AI 生成的视频（{}）", provider_label(video->provider))};
  }
  switch (classify_media_file(video->result_path)) {
    case MediaFileKind::still_clip:
      // A still clip takes its role from the current image. With no image left there is nothing to
      // inherit, and passing on none would claim that a shot with a video has no picture.
      if (image.role == ProvenanceRole::none) {
        return {ProvenanceRole::unknown,
                "静图成片（本机把分镜图做成视频，不算 AI），但当前已没有分镜图，无法判定画面来源"};
      }
      return {image.role, fmt::format("静图成片（本机把分镜图做成视频，不算 AI）；所用分镜图：{}", image.detail)};
    case MediaFileKind::imported_video:
      return {ProvenanceRole::user, "用户导入的视频"};
    case MediaFileKind::material_folder:
      if (!video->material) return {ProvenanceRole::user, "素材库目录里的文件（素材库里已找不到对应条目）"};
      if (video->material->deleted) {
        return {ProvenanceRole::user,
                fmt::format("素材库素材「{}」（该素材条目已删除）", trimmed(video->material->title))};
      }
      return {ProvenanceRole::user, fmt::format("素材库素材「{}」", trimmed(video->material->title))};
    case MediaFileKind::package_import:
      return {ProvenanceRole::unknown, "工程包导入的视频，原来的生成方式没有随包保存，无法判定"};
    case MediaFileKind::imported_audio:
    case MediaFileKind::other:
      break;
  }
  return {ProvenanceRole::unknown, "视频没有供应商记录，也不是导入 / 静图成片 / 素材库文件，无法判定"};
}

RoleJudgement judge_voice(const std::optional<FinishedTask>& voice) {
  if (!voice) return {ProvenanceRole::none, "没有配音"};
  if (voice->provider.has_id()) {
    return {ProvenanceRole::ai, fmt::format("AI 配音（{}）", provider_label(voice->provider))};
  }
  switch (classify_media_file(voice->result_path)) {
    case MediaFileKind::imported_audio:
      return {ProvenanceRole::user, "用户导入的配音"};
    case MediaFileKind::package_import:
      return {ProvenanceRole::unknown, "工程包导入的配音，原来的生成方式没有随包保存，无法判定"};
    // Files in the material folder land here too, so a voice stored there is unknown although a
    // video there counts as the user's.
    default:
      break;
  }
  return {ProvenanceRole::unknown, "配音没有供应商记录，也不是导入的配音，无法判定"};
}

// Each call raises exactly one of the four counters, so for text, visual and voice alike they add
// up to film_shots.
void RoleCounts::add(ProvenanceRole role) {
  switch (role) {
    case ProvenanceRole::ai:
      ++ai;
      break;
    case ProvenanceRole::user:
      ++user;
      break;
    case ProvenanceRole::none:
      ++none;
      break;
    case ProvenanceRole::unknown:
      ++unknown;
      break;
  }
}

void to_json(nlohmann::ordered_json& out, const RoleCounts& counts) { write_record_json(out, counts); }

AiParticipation summarize_ai_participation(const std::vector<PackShotRow>& rows) {
  AiParticipation out;
  for (const PackShotRow& row : rows) {
    if (!row.in_film) continue;
    ++out.film_shots;
    out.text.add(row.text.role);
    out.visual.add(row.visual.role);
    out.voice.add(row.voice.role);
    // Counts a shot once however many of its parts are AI. With one film shot of AI text and AI
    // voice, one wholly by the user and one row outside the film, film_shots is 2, text.ai and
    // voice.ai are 1 each, and any_ai_shots is 1.
    if (row.text.role == ProvenanceRole::ai || row.visual.role == ProvenanceRole::ai ||
        row.voice.role == ProvenanceRole::ai) {
      ++out.any_ai_shots;
    }
  }
  return out;
}

}  // namespace quarnelle
