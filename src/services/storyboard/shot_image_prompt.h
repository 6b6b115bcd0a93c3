#pragma once
// What an image vendor is sent for a shot: the layered prompt (the work's
// art-style header, a scene anchor, camera phrases, the characters' own
// picture descriptions, then the shot's picture text), a negative prompt
// chosen by the style (drawn styles exclude photographic realism, realistic
// ones exclude drawing), and reference pictures that keep characters and
// places the same from shot to shot (the characters' portraits, the latest
// earlier picture of the same scene), sent inline as data URLs.
//
// The builders are pure functions of a shot's picture inputs, read once
// (shot_picture_inputs.h), and never fail: a missing work, characters that
// could not be read or an unreadable picture fall back to the default style,
// the plain picture text or no reference.
//
// Thread-safety: callable from any thread; only art_style_prompt and
// preview_shot_image take the database lock, once each.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/story_bible/character_records.h"
#include "services/storyboard/shot_picture_inputs.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// At most this many character portraits go with one request.
inline constexpr std::size_t kMaxCharacterReferences = 3;

// The trimmed art style, or the default webtoon style when it is blank.
std::string art_style_or_default(std::string_view stored);

// The work's trimmed art style, or the default webtoon style when the work is
// missing, unreadable or has none.
std::string art_style_prompt(AppState& state, std::int64_t project_id);

// The negative prompt for a style text.
std::string negative_prompt_for_style(std::string_view style);

// The camera phrases of the shot's angle, composition, lens and lighting
// (each trimmed and matched exactly), joined with "，"; empty when none applies.
std::string describe_angle_composition(const StoryboardShot& shot);

// "{name}：{picture description}" for each name of the shot (trimmed, in the
// shot's order, repeats kept) whose character has a trimmed description.
std::vector<std::string> character_anchor_lines(const StoryboardShot& shot, const std::vector<Character>& characters);

// "【全片统一画风（务必遵守）】{style}\n\n{scene block}{camera block}{body}".
std::string build_shot_image_prompt(const ShotPictureInputs& inputs);

// The style's negative prompt, followed by "，" and the shot's own trimmed
// negative prompt when it has one.
std::string shot_negative_prompt(const ShotPictureInputs& inputs);

// The stored portrait paths of the shot's named characters, in name order,
// each character once (the first kMaxCharacterReferences that can be read are
// sent).
std::vector<std::string> character_ref_paths(const ShotPictureInputs& inputs);

// The picture path of the latest earlier shot of the chapter with the same
// trimmed scene, if any.
std::optional<std::string> scene_ref_path(const ShotPictureInputs& inputs);

// The current picture paths of the extra reference shots, in their order.
std::vector<std::string> extra_shot_ref_paths(const ShotPictureInputs& inputs);

// "data:{type};base64,{bytes}" of the file, the type by the text after the
// last "." of `path_text`; none when the file cannot be read.
std::optional<std::string> image_file_data_url(const std::filesystem::path& file, std::string_view path_text);

// The data URL of a picture under a stored media path; none when the path is
// blank, refused by the media path rules or unreadable.
std::optional<std::string> stored_image_data_url(const std::filesystem::path& data_dir, std::string_view stored_path);

// The data URLs of the first `limit` stored pictures that can be read.
std::vector<std::string> stored_image_data_urls(const std::filesystem::path& data_dir,
                                                const std::vector<std::string>& stored_paths, std::size_t limit);

// The reference pictures of the shot itself: its characters' portraits (at
// most three), then the scene's picture when it can be read.
std::vector<std::string> shot_reference_images(const std::filesystem::path& data_dir, const ShotPictureInputs& inputs);

struct ShotImagePreview {
  std::string prompt;
  std::string negative_prompt;
  std::vector<std::string> ref_images;  // character portraits, then the scene picture
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ShotImagePreview, field("prompt", &R::prompt),
                 field("negative_prompt", &R::negative_prompt), field("ref_images", &R::ref_images));

namespace quarnelle {

// prompt, negative_prompt, ref_images.
void to_json(nlohmann::ordered_json& out, const ShotImagePreview& preview);

// What generating would send for the shot (without overrides or extra
// references); nothing is written. NotFound "分镜 '{}' 不存在".
Result<ShotImagePreview> preview_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                            std::int64_t shot_id);

}  // namespace quarnelle
