#include "services/storyboard/shot_image_prompt.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/picture_prompt_texts.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/ascii.h"
#include "shared/atomic_file.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

template <std::size_t N>
std::string_view phrase_for(const std::array<picture_texts::CameraPhrase, N>& table, std::string_view value) {
  const std::string_view key = trim_unicode_whitespace(value);
  for (const auto& entry : table)
    if (entry.value == key) return entry.phrase;
  return {};
}

// "{name}：{image prompt}" for each shot character whose work character has
// a picture description; none when the characters cannot be loaded.
std::vector<std::string> character_anchor_lines(AppState& state, const StoryboardShot& shot) {
  std::vector<std::string> lines;
  if (shot.characters.empty()) return lines;
  auto characters = state.db.with_lock(load_project_characters, shot.project_id);
  if (!characters) return lines;
  for (const std::string& raw : shot.characters) {
    const std::string name = trimmed(raw);
    auto found = std::ranges::find_if(*characters, [&](const Character& c) { return trimmed(c.name) == name; });
    if (found == characters->end()) continue;
    const std::string description = trimmed(found->image_prompt);
    if (!description.empty()) lines.push_back(fmt::format("{}：{}", name, description));
  }
  return lines;
}

}  // namespace

std::string art_style_prompt(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (project && *project) {
    std::string style = trimmed((*project)->art_style);
    if (!style.empty()) return style;
  }
  return std::string(picture_texts::kDefaultArtStyle);
}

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

std::string build_shot_image_prompt(AppState& state, const StoryboardShot& shot) {
  const std::string style = art_style_prompt(state, shot.project_id);
  const std::string scene = trimmed(shot.scene);
  const std::string scene_block = scene.empty() ? "" : fmt::format("【场景锚定（同一地点务必保持一致）】{}\n\n", scene);
  const std::string camera = describe_angle_composition(shot);
  const std::string camera_block = camera.empty() ? "" : fmt::format("【镜头语言】{}\n\n", camera);
  const std::vector<std::string> lines = character_anchor_lines(state, shot);
  const std::string body = lines.empty() ? shot.image_prompt
                                         : fmt::format("【角色形象锚定（务必保持一致）】\n{}\n\n【画面】{}",
                                                       fmt::join(lines, "\n"), trimmed(shot.image_prompt));
  return fmt::format("【全片统一画风（务必遵守）】{}\n\n{}{}{}", style, scene_block, camera_block, body);
}

std::string shot_negative_prompt(AppState& state, const StoryboardShot& shot) {
  std::string negative = negative_prompt_for_style(art_style_prompt(state, shot.project_id));
  const std::string own = trimmed(shot.negative_prompt);
  if (own.empty()) return negative;
  return fmt::format("{}，{}", negative, own);
}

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

std::vector<std::string> collect_character_ref_images(AppState& state, const std::filesystem::path& data_dir,
                                                      std::int64_t project_id, const std::vector<std::string>& names) {
  std::vector<std::string> pictures;
  if (names.empty()) return pictures;
  auto characters = state.db.with_lock(load_project_characters, project_id);
  if (!characters) return pictures;
  std::set<std::string> seen;
  for (const std::string& raw : names) {
    if (pictures.size() >= kMaxCharacterReferences) break;
    const std::string name = trimmed(raw);
    if (name.empty() || !seen.insert(name).second) continue;
    auto found = std::ranges::find_if(*characters, [&](const Character& c) { return trimmed(c.name) == name; });
    if (found == characters->end() || !found->ref_image_path || is_blank(*found->ref_image_path)) continue;
    if (auto picture = stored_image_data_url(data_dir, *found->ref_image_path)) pictures.push_back(std::move(*picture));
  }
  return pictures;
}

std::optional<std::string> find_scene_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                                const StoryboardShot& shot) {
  const std::string scene = trimmed(shot.scene);
  if (scene.empty()) return std::nullopt;
  auto shots = state.db.with_lock(load_chapter_shots, shot.chapter_id);
  if (!shots) return std::nullopt;
  const StoryboardShot* best = nullptr;
  for (const StoryboardShot& other : *shots) {
    if (other.id == shot.id || other.order_index >= shot.order_index) continue;
    if (trimmed(other.scene) != scene || !other.image_path || is_blank(*other.image_path)) continue;
    if (best == nullptr || other.order_index >= best->order_index) best = &other;
  }
  if (best == nullptr) return std::nullopt;
  return stored_image_data_url(data_dir, *best->image_path);
}

void to_json(nlohmann::ordered_json& out, const ShotImagePreview& preview) { write_record_json(out, preview); }

Result<ShotImagePreview> preview_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                            std::int64_t shot_id) {
  QN_TRY(StoryboardShot shot, get_storyboard_shot(state, shot_id));
  ShotImagePreview preview;
  preview.prompt = build_shot_image_prompt(state, shot);
  preview.negative_prompt = shot_negative_prompt(state, shot);
  preview.ref_images = collect_character_ref_images(state, data_dir, shot.project_id, shot.characters);
  if (auto scene = find_scene_ref_image(state, data_dir, shot)) preview.ref_images.push_back(std::move(*scene));
  return preview;
}

}  // namespace quarnelle
