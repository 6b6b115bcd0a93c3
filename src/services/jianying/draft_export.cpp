#include "services/jianying/draft_export.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "services/content_type/content_type.h"
#include "services/film/shot_sources.h"
#include "services/jianying/draft_documents.h"
#include "services/jianying/draft_media.h"
#include "services/jianying/draft_timing.h"
#include "services/jianying/drafts_root.h"
#include "services/jianying/freeze_frames.h"
#include "services/jianying/mp4_header.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/worker_guard.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/abandoned_temporaries.h"
#include "shared/atomic_file.h"
#include "shared/image/picture_header.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/os_error.h"
#include "shared/record_json.h"
#include "shared/replacement_folder.h"
#include "shared/unicode.h"

namespace quarnelle::jianying {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "quarnelle_lib::services::jianying";

bool has_text(const std::optional<std::string>& text) { return text && !is_blank(*text); }

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

std::optional<Project> load_project(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (!project) return std::nullopt;  // a work that cannot be read counts as none
  return std::move(*project);
}

// Works made from footage show a shot once it has a finished video or any
// picture; works with generated pictures only once the picture is done.
bool uses_footage(const std::optional<Project>& project) {
  return project &&
         content_type::lookup_content_type(project->content_type).visual_source != content_type::VisualSource::AiImages;
}

std::pair<std::uint32_t, std::uint32_t> picture_size_or_fallback(const fs::path& file) {
  if (auto size = read_picture_file_dimensions(file)) return {size->width, size->height};
  return jianying_image_size_fallback();
}

struct ClipFacts {
  std::int64_t duration_us = 0;
  std::uint32_t width = kFallbackWidth;
  std::uint32_t height = kFallbackHeight;
};

// The clip's length and frame size from its MP4 header; a clip without a
// readable header or a picture track keeps the length it would have as a still.
ClipFacts measure_clip(const fs::path& clip, std::optional<std::int64_t> voice_us, std::string_view shot_type) {
  ClipFacts facts;
  facts.duration_us = unmeasured_visual_us(voice_us, shot_type);
  if (auto header = read_mp4_header(clip)) {
    if (const Mp4Track* track = first_video_track(*header)) {
      facts.duration_us = std::max(mp4_duration_us(*header), kMinSegmentUs);
      facts.width = track->width;
      facts.height = track->height;
    }
  }
  return facts;
}

Status write_document(const fs::path& file, const Json& document) {
  return write_file_atomically(file, dump_draft_document(document));
}

// One export in progress: the time line so far and what it needs to finish.
class DraftExport {
 public:
  // Files go into `work_folder`; the documents name them as they will be
  // once that folder is `folder` (the draft's own name).
  DraftExport(AppState& state, const fs::path& data_dir, fs::path work_folder, fs::path folder)
      : state_(state),
        data_dir_(data_dir),
        work_folder_(std::move(work_folder)),
        folder_(std::move(folder)),
        ffmpeg_(data_dir) {}

  void add_shot(const StoryboardShot& shot, std::size_t position);
  void add_music(const std::optional<Project>& project);

  std::int64_t total_us() const { return cursor_; }
  DraftTimeline take_timeline() { return std::move(timeline_); }
  const std::vector<fs::path>& freeze_frames_used() const { return freeze_used_; }
  std::vector<std::string> take_warnings() { return std::move(warnings_); }

 private:
  std::optional<fs::path> media(const std::optional<std::string>& stored, std::string_view kind,
                                std::string_view owner) {
    return resolve_draft_media(data_dir_, stored, kind, owner, warnings_);
  }
  std::string new_speed() {
    std::string id = new_jianying_id();
    timeline_.speeds.push_back(build_jianying_speed_material(id));
    return id;
  }
  // `file` as it is now; `named`, when given, as the draft names it.
  void add_photo(const fs::path& file, std::string_view fallback_name, std::int64_t start_us, std::int64_t duration_us,
                 const std::optional<fs::path>& named = std::nullopt) {
    const auto [width, height] = picture_size_or_fallback(file);
    const std::string id = new_jianying_id();
    const fs::path& shown = named ? *named : file;
    timeline_.videos.push_back(
        build_jianying_photo_material(id, path_text(shown), material_name(shown, fallback_name), width, height));
    const std::string speed = new_speed();
    timeline_.video_segments.push_back(
        build_jianying_visual_segment(new_jianying_id(), id, start_us, duration_us, speed));
  }
  std::int64_t add_visual(const StoryboardShot& shot, std::string_view label, std::optional<std::int64_t> voice_us,
                          const std::optional<fs::path>& clip_file, const std::optional<std::string>& picture);
  void add_freeze_frame(const StoryboardShot& shot, std::string_view label, const std::optional<fs::path>& clip_file,
                        const ShotSpan& span);

  AppState& state_;
  const fs::path& data_dir_;
  fs::path work_folder_;
  fs::path folder_;
  FfmpegLookup ffmpeg_;
  std::int64_t cursor_ = 0;
  DraftTimeline timeline_;
  std::vector<fs::path> freeze_used_;
  std::vector<std::string> warnings_;
};

void DraftExport::add_shot(const StoryboardShot& shot, std::size_t position) {
  const std::string label = fmt::format("第 {} 镜（镜头 id {}）", position, shot.id);

  const auto voice_file = media(latest_done_media_result(state_, shot.id, "tts"), "配音", label);
  std::optional<std::int64_t> voice_us;
  if (voice_file) voice_us = voice_over_us(probe_audio_seconds(*voice_file));

  // A finished "video" may be a picture; a usable one is shown as a still.
  std::optional<std::string> clip_path, picture_candidate;
  if (auto done = latest_done_media_result(state_, shot.id, "video")) {
    if (has_image_extension(*done) && is_usable_still_picture(data_dir_, *done, ffmpeg_)) picture_candidate = done;
    else clip_path = done;
  }
  const auto clip_file = media(clip_path, "视频", label);

  const std::int64_t visual_us =
      add_visual(shot, label, voice_us, clip_file, picture_candidate ? picture_candidate : shot.image_path);
  const ShotSpan span = shot_span(visual_us, voice_us);

  if (voice_file && span.voice_segment_us) {
    const std::string id = new_jianying_id();
    timeline_.audios.push_back(
        build_jianying_audio_material(id, path_text(*voice_file), material_name(*voice_file, "audio"), *voice_us));
    const std::string speed = new_speed();
    timeline_.voice_segments.push_back(
        build_jianying_segment(new_jianying_id(), id, cursor_, *span.voice_segment_us, speed, 1.0));
  }

  if (span.gap_us >= kFreezeThresholdUs) add_freeze_frame(shot, label, clip_file, span);

  const std::string subtitle = first_non_blank(shot.dialogue, shot.narration);
  if (!subtitle.empty()) {
    const std::string id = new_jianying_id();
    timeline_.texts.push_back(build_jianying_text_material(id, subtitle));
    timeline_.subtitle_segments.push_back(build_jianying_text_segment(new_jianying_id(), id, cursor_, span.span_us));
  }

  cursor_ = time_after(cursor_, span.span_us);
}

std::int64_t DraftExport::add_visual(const StoryboardShot& shot, std::string_view label,
                                     std::optional<std::int64_t> voice_us, const std::optional<fs::path>& clip_file,
                                     const std::optional<std::string>& picture) {
  if (clip_file) {
    const ClipFacts clip = measure_clip(*clip_file, voice_us, shot.shot_type);
    const std::string id = new_jianying_id();
    timeline_.videos.push_back(build_jianying_video_material(
        id, path_text(*clip_file), material_name(*clip_file, "video"), clip.duration_us, clip.width, clip.height));
    const std::string speed = new_speed();
    timeline_.video_segments.push_back(
        build_jianying_visual_segment(new_jianying_id(), id, cursor_, clip.duration_us, speed));
    return clip.duration_us;
  }
  const std::int64_t visual_us = unmeasured_visual_us(voice_us, shot.shot_type);
  if (auto file = media(picture, "出图", label)) {
    add_photo(*file, "image", cursor_, visual_us);
  } else {
    warnings_.push_back(fmt::format("{}：没有可用的画面素材，画面轨此处留有空洞，请在剪映里手动补画面", label));
  }
  return visual_us;
}

void DraftExport::add_freeze_frame(const StoryboardShot& shot, std::string_view label,
                                   const std::optional<fs::path>& clip_file, const ShotSpan& span) {
  auto freeze = make_freeze_frame(data_dir_, work_folder_, ffmpeg_, shot.id, clip_file, shot.image_path);
  if (!freeze) {
    warnings_.push_back(fmt::format(
        "{}：配音比视频长 {:.2f} 秒，但无法取得定格画面（无法抽取视频末帧——无 ffmpeg 或抽帧失败——且该镜没有出图），"
        "画面轨此处留有空洞，请在剪映里手动补画面",
        label, static_cast<double>(span.gap_us) / 1e6));
    return;
  }
  freeze_used_.push_back(freeze->path);
  // A frame taken into the draft is named where the finished draft holds it.
  std::optional<fs::path> named;
  if (freeze->path == freeze_frame_path(work_folder_, shot.id)) named = freeze_frame_path(folder_, shot.id);
  add_photo(freeze->path, "freeze", time_after(cursor_, span.visual_us), span.gap_us, named);
  if (freeze->notice) warnings_.push_back(fmt::format("{}：{}", label, *freeze->notice));
}

void DraftExport::add_music(const std::optional<Project>& project) {
  if (!project) return;
  const auto music = media(project->bgm_path, "背景音乐", "作品");
  std::error_code error;
  if (!music || !fs::is_regular_file(*music, error) || cursor_ < 1) return;
  const auto probed = probe_audio_seconds(*music);
  const auto measured = probed ? whole_ms_us(*probed) : std::nullopt;
  const std::int64_t length_us = std::max(measured.value_or(cursor_), kMinSegmentUs);
  const std::string id = new_jianying_id();
  timeline_.audios.push_back(
      build_jianying_audio_material(id, path_text(*music), material_name(*music, "bgm"), length_us));
  const std::string speed = new_speed();
  const double volume = std::clamp(project->bgm_volume, 0.0, 1.0);
  timeline_.music_segments.push_back(
      build_jianying_segment(new_jianying_id(), id, 0, std::min(cursor_, length_us), speed, volume));
}

Result<std::vector<StoryboardShot>> choose_shots(AppState& state, const std::vector<StoryboardShot>& shots) {
  const std::optional<Project> project = shots.empty() ? std::nullopt : load_project(state, shots.front().project_id);
  const bool footage = uses_footage(project);
  std::vector<StoryboardShot> chosen;
  for (const StoryboardShot& shot : shots) {
    const bool included = footage ? latest_done_media_result(state, shot.id, "video") || has_text(shot.image_path)
                                  : shot.status == "done" && has_text(shot.image_path);
    if (included) chosen.push_back(shot);
  }
  if (!chosen.empty()) return chosen;
  return fail(AppError::invalid_input(footage ? "本章还没有可导出的分镜，无法导出剪映草稿（请先给分镜填充素材或出图）"
                                              : "本章还没有已出图的分镜，无法导出剪映草稿（请先出图）"));
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const JianyingDraftResult& result) { write_record_json(out, result); }

Result<JianyingDraftResult> write_jianying_draft(AppState& state, const fs::path& data_dir, std::int64_t chapter_id,
                                                 std::string_view draft_name) {
  QN_CHECK(check_draft_name(draft_name));
  QN_TRY(const fs::path root, resolve_jianying_drafts_root(state.db));
  QN_TRY(const std::vector<StoryboardShot> shots, state.db.with_lock(load_chapter_shots, chapter_id));
  QN_TRY(const std::vector<StoryboardShot> chosen, choose_shots(state, shots));

  // A new draft is built whole under a temporary name and renamed at the
  // end, so an export that fails or is killed leaves no half-made draft
  // under the final name; an existing draft folder is written in place (its
  // documents are each replaced whole), keeping what JianYing put there.
  const fs::path folder = root / fs::path(std::string(draft_name));
  std::optional<ReplacementFolder> fresh;
  std::error_code error;
  if (fs::exists(folder, error)) {
    // What an export killed part-way left in the drafts folder goes, as it
    // does when a new draft is made.
    remove_abandoned_temporaries_in(root);
  } else {
    fs::create_directories(root, error);
    if (error) return fail(io_error_from_errno(error.value()));
    QN_TRY(ReplacementFolder made, ReplacementFolder::create(folder));
    fresh.emplace(std::move(made));
  }
  const fs::path work_folder = fresh ? fresh->path() : folder;

  DraftExport draft(state, data_dir, work_folder, folder);
  for (std::size_t i = 0; i < chosen.size(); ++i) draft.add_shot(chosen[i], i + 1);
  draft.add_music(load_project(state, shots.front().project_id));

  const std::int64_t total_us = draft.total_us();
  const DraftPlace place{new_jianying_draft_id(), std::string(draft_name), path_text(folder), path_text(root),
                         total_us};
  QN_CHECK(write_document(work_folder / "draft_content.json",
                          build_draft_content(place.draft_id, total_us, draft.take_timeline())));
  QN_CHECK(write_document(work_folder / "draft_meta_info.json", build_draft_meta_info(place)));
  remove_stale_freeze_frames(work_folder, draft.freeze_frames_used());
  if (fresh) {
    QN_TRY(const bool placed, fresh->commit_if_absent());
    // Another export made a folder of that name meanwhile: it is not replaced.
    if (!placed) return fail(io_error_from_errno(EEXIST));
  }
  register_jianying_draft(place.draft_id, place.draft_name, folder, root, total_us);

  JianyingDraftResult result{place.folder, place.draft_name, chosen.size(), shots.size(), draft.take_warnings()};
  module_logger(kLogTarget)
      ->info("[剪映草稿] 已生成: {} （纳入 {}/{} 镜，总时长 {:.1f}s）", result.draft_path, result.included,
             result.total, static_cast<double>(total_us) / 1e6);
  return result;
}

std::string draft_name_or_default(std::int64_t chapter_id, const std::optional<std::string>& draft_name) {
  if (draft_name && !is_blank(*draft_name)) return *draft_name;
  return fmt::format("Quarnelle_ch{}", chapter_id);
}

Result<JianyingDraftResult> export_chapter_jianying_draft(AppState& state, const fs::path& data_dir,
                                                          std::int64_t chapter_id,
                                                          const std::optional<std::string>& draft_name) {
  return run_guarded("剪映草稿导出任务异常终止：{}", [&] {
    return write_jianying_draft(state, data_dir, chapter_id, draft_name_or_default(chapter_id, draft_name));
  });
}

}  // namespace quarnelle::jianying
