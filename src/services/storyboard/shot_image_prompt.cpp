/*
 * Builds the texts and reference pictures that describe a shot to an image vendor. The text
 * builders work on inputs that were loaded beforehand, so prompt, negative prompt and references
 * of one preview rest on the same data. References are made in two steps: first stored paths are
 * picked from the characters and the chapter's shots, then each path is resolved, read and turned
 * into a data URL. A path that fails in the second step is dropped without an error, so a missing
 * picture does not stop the request.
 */
#include "services/storyboard/shot_image_prompt.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/picture_prompt_texts.h"
#include "services/storyboard/shot_image_candidates.h"
#include "shared/ascii.h"
#include "shared/atomic_file.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// The value is trimmed but table entries are compared as they stand, so they must hold no outer
// whitespace. An unknown value gives an empty view, which the caller leaves out.
template <std::size_t N>
std::string_view phrase_for(const std::array<picture_texts::CameraPhrase, N>& table, std::string_view value) {
  const std::string_view key = trim_unicode_whitespace(value);
  for (const auto& entry : table)
    if (entry.value == key) return entry.phrase;
  return {};
}

// `name` must already be trimmed, since only the stored names are trimmed here. With duplicate
// names the first character wins. The pointer leads into `characters` and is valid only while that
// vector lives unchanged.
const Character* character_named(const std::vector<Character>& characters, const std::string& name) {
  auto found = std::ranges::find_if(characters, [&](const Character& c) { return trimmed(c.name) == name; });
  return found == characters.end() ? nullptr : &*found;
}

}  // namespace

std::string art_style_or_default(std::string_view stored) {
  std::string style = trimmed(stored);
  if (!style.empty()) return style;
  return std::string(picture_texts::kDefaultArtStyle);
}

std::string art_style_prompt(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  // A failed query and a missing row both become an empty view, which ends in the default style.
  // Otherwise the view points into `project`, which outlives the call that copies it.
  return art_style_or_default(project && *project ? std::string_view((*project)->art_style) : std::string_view());
}

// One drawn-style word anywhere in the text is enough, even inside a longer word; ASCII case is
// ignored. The chosen text is itself a format string that receives the base negative, so any
// literal brace in it must be doubled.
std::string negative_prompt_for_style(std::string_view style) {
  const std::string lower = ascii_lower(style);
  const bool drawn = std::ranges::any_of(picture_texts::kDrawnStyleWords,
                                         [&](std::string_view word) { return lower.find(word) != std::string::npos; });
  return fmt::format(fmt::runtime(drawn ? picture_texts::kDrawnStyleNegative : picture_texts::kRealisticStyleNegative),
                     picture_texts::kBaseNegative);
}

std::string describe_angle_composition(const StoryboardShot& shot) {
  std::vector<std::string> phrases;
  for (std::string_view phrase : {phrase_for(picture_texts::kAnglePhrases, shot.angle),
                                  phrase_for(picture_texts::kCompositionPhrases, shot.composition),
                                  phrase_for(picture_texts::kLensPhrases, shot.lens),
                                  phrase_for(picture_texts::kLightingPhrases, shot.lighting)}) {
    if (!phrase.empty()) phrases.emplace_back(phrase);
  }
  return fmt::format("{}", fmt::join(phrases, "，"));
}

// Names without a matching character or without a description add no line. If that leaves no
// lines, the prompt builder drops the whole character section.
std::vector<std::string> character_anchor_lines(const StoryboardShot& shot, const std::vector<Character>& characters) {
  std::vector<std::string> lines;
  for (const std::string& raw : shot.characters) {
    const std::string name = trimmed(raw);
    const Character* found = character_named(characters, name);
    if (found == nullptr) continue;
    const std::string description = trimmed(found->image_prompt);
    if (!description.empty()) lines.push_back(fmt::format("{}：{}", name, description));
  }
  return lines;
}

// Each optional block carries its own trailing blank line, so a missing one leaves no gap. With no
// scene, camera phrase or character line, the result is the style header, a blank line and the
// shot's text as stored. With character lines, that text is trimmed and gets its own label to set
// it apart from them.
std::string build_shot_image_prompt(const ShotPictureInputs& inputs) {
  const StoryboardShot& shot = inputs.shot;
  const std::string style = art_style_or_default(inputs.art_style);
  const std::string scene = trimmed(shot.scene);
  const std::string scene_block = scene.empty() ? "" : fmt::format("【场景锚定（同一地点务必保持一致）】{}\n\n", scene);
  const std::string camera = describe_angle_composition(shot);
  const std::string camera_block = camera.empty() ? "" : fmt::format("【镜头语言】{}\n\n", camera);
  const std::vector<std::string> lines = character_anchor_lines(shot, inputs.characters);
  const std::string body = lines.empty() ? shot.image_prompt
                                         : fmt::format("【角色形象锚定（务必保持一致）】\n{}\n\n【画面】{}",
                                                       fmt::join(lines, "\n"), trimmed(shot.image_prompt));
  return fmt::format("【全片统一画风（务必遵守）】{}\n\n{}{}{}", style, scene_block, camera_block, body);
}

std::string shot_negative_prompt(const ShotPictureInputs& inputs) {
  std::string negative = negative_prompt_for_style(art_style_or_default(inputs.art_style));
  const std::string own = trimmed(inputs.shot.negative_prompt);
  if (own.empty()) return negative;
  return fmt::format("{}，{}", negative, own);
}

// Names are compared after trimming, so "A" and " A " count once. No limit is applied here: the
// loader needs the spare paths to fill in for portraits it cannot read.
std::vector<std::string> character_ref_paths(const ShotPictureInputs& inputs) {
  std::vector<std::string> paths;
  std::set<std::string> seen;
  for (const std::string& raw : inputs.shot.characters) {
    const std::string name = trimmed(raw);
    if (name.empty() || !seen.insert(name).second) continue;
    const Character* found = character_named(inputs.characters, name);
    if (found == nullptr || !found->ref_image_path || is_blank(*found->ref_image_path)) continue;
    paths.push_back(*found->ref_image_path);
  }
  return paths;
}

std::optional<std::string> scene_ref_path(const ShotPictureInputs& inputs) {
  const StoryboardShot& shot = inputs.shot;
  const std::string scene = trimmed(shot.scene);
  if (scene.empty()) return std::nullopt;
  const StoryboardShot* best = nullptr;
  for (const StoryboardShot& other : inputs.chapter_shots) {
    if (other.id == shot.id || other.order_index >= shot.order_index) continue;
    if (trimmed(other.scene) != scene || !other.image_path || is_blank(*other.image_path)) continue;
    // On equal order_index the shot later in the list wins. For a shot at 5 with the same scene at
    // 1, 3 and 4, where 4 has no picture, the picture of 3 is used.
    if (best == nullptr || other.order_index >= best->order_index) best = &other;
  }
  if (best == nullptr) return std::nullopt;
  return *best->image_path;
}

std::vector<std::string> extra_shot_ref_paths(const ShotPictureInputs& inputs) {
  std::vector<std::string> paths;
  for (const StoryboardShot& other : inputs.extra_shots)
    if (other.image_path && !is_blank(*other.image_path)) paths.push_back(*other.image_path);
  return paths;
}

// The media type comes from `path_text`, not from the bytes, so a file with a misleading extension
// is labelled by that extension.
std::optional<std::string> image_file_data_url(const std::filesystem::path& file, std::string_view path_text) {
  auto bytes = read_file_bytes(file);
  if (!bytes) return std::nullopt;
  return make_data_url(stored_picture_media_type(path_text), *bytes);
}

std::optional<std::string> stored_image_data_url(const std::filesystem::path& data_dir, std::string_view stored_path) {
  const std::string_view path = trim_unicode_whitespace(stored_path);
  if (path.empty()) return std::nullopt;
  auto file = resolve_stored_media_path(data_dir, path, "出图参考图");
  if (!file) return std::nullopt;
  return image_file_data_url(*file, path);
}

std::vector<std::string> stored_image_data_urls(const std::filesystem::path& data_dir,
                                                const std::vector<std::string>& stored_paths, std::size_t limit) {
  std::vector<std::string> pictures;
  for (const std::string& path : stored_paths) {
    // Only pictures that loaded count towards the limit. With limit 3 and four paths of which the
    // second is unreadable, the first, third and fourth are returned.
    if (pictures.size() >= limit) break;
    if (auto picture = stored_image_data_url(data_dir, path)) pictures.push_back(std::move(*picture));
  }
  return pictures;
}

std::vector<std::string> shot_reference_images(const std::filesystem::path& data_dir, const ShotPictureInputs& inputs) {
  std::vector<std::string> pictures =
      stored_image_data_urls(data_dir, character_ref_paths(inputs), kMaxCharacterReferences);
  // The scene picture comes on top of the portrait limit, so a shot has at most 3 + 1 = 4
  // references of its own.
  if (auto path = scene_ref_path(inputs)) {
    if (auto scene = stored_image_data_url(data_dir, *path)) pictures.push_back(std::move(*scene));
  }
  return pictures;
}

void to_json(nlohmann::ordered_json& out, const ShotImagePreview& preview) { write_record_json(out, preview); }

Result<ShotImagePreview> preview_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                            std::int64_t shot_id) {
  QN_TRY(ShotPictureInputs inputs, load_shot_picture_inputs(state, shot_id));
  ShotImagePreview preview;
  preview.prompt = build_shot_image_prompt(inputs);
  preview.negative_prompt = shot_negative_prompt(inputs);
  preview.ref_images = shot_reference_images(data_dir, inputs);
  return preview;
}

}  // namespace quarnelle
