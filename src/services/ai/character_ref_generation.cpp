#include "services/ai/character_ref_generation.h"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "database/live_column.h"
#include "services/ai/character_prompt.h"
#include "services/providers/image_provider.h"
#include "services/story_bible/characters.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/character_ref_images.h"
#include "services/storyboard/shot_image_prompt.h"
#include "shared/logging.h"
#include "shared/media_folder.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

auto logger() { return module_logger("quarnelle_lib::services::storyboard"); }

// The description parts that say something, in their order.
std::vector<std::string> description_parts(const Character& character) {
  std::vector<std::string> parts;
  for (const std::string* field : {&character.one_liner, &character.relations, &character.appearance}) {
    const std::string_view trimmed = trim_unicode_whitespace(*field);
    if (!trimmed.empty() && !is_placeholder_text(trimmed)) parts.emplace_back(trimmed);
  }
  return parts;
}

Result<Character> load_live_character(AppState& state, std::int64_t character_id) {
  QN_TRY(auto character, state.db.with_lock(load_character, character_id));
  if (!character) return fail(character_not_found(character_id));
  return std::move(*character);
}

Result<std::string> stored_character_prompt(AppState& state, std::int64_t character_id) {
  QN_TRY(Character character, load_live_character(state, character_id));
  return character_ref_prompt_text(character, art_style_prompt(state, character.project_id));
}

}  // namespace

bool is_placeholder_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  for (std::string_view filler : {"无", "暂无", "未知", "待补充", "略", "-", "/"}) {
    if (trimmed == filler) return true;
  }
  if (count_scalar_values(trimmed) > 8) return false;
  for (std::string_view marker : {"未详", "未描", "未填", "待补"}) {
    if (trimmed.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string character_ref_prompt_text(const Character& character, std::string_view style) {
  std::string core(trim_unicode_whitespace(character.image_prompt));
  if (core.empty()) {
    core = std::string(trim_unicode_whitespace(character.name));
    for (const std::string& part : description_parts(character)) core += "，" + part;
    core += "，正面半身肖像，面部清晰自然";
  }
  return fmt::format("【全片统一画风（务必遵守）】{}\n\n{}", style, core);
}

Status ensure_character_image_prompt(AppState& state, std::int64_t character_id, ai::CancelFlagView cancel) {
  QN_TRY(Character character, load_live_character(state, character_id));
  if (!is_blank(character.image_prompt)) return {};

  ai::CharacterPromptRequest request;
  request.project_id = character.project_id;
  request.name = character.name;
  if (const std::vector<std::string> parts = description_parts(character); !parts.empty()) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "，") + part;
    request.appearance = std::move(joined);
  }
  if (!character.traits.empty()) request.traits = character.traits;

  auto written = ai::generate_character_image_prompt(state, request, cancel);
  if (!written && written.error().is(AppErrorKind::Cancelled)) return fail(std::move(written.error()));
  if (!written) {
    // The portrait can still be drawn from the description.
    logger()->warn("自动生成角色 {} 出图提示词失败（退化身份兜底）: {}", character_id,
                   display_app_error(written.error()));
    return {};
  }
  const std::string_view prompt = trim_unicode_whitespace(*written);
  if (!prompt.empty()) {
    constexpr database::LiveColumn kCharacterImagePrompt{"character", "image_prompt"};
    // A failed store is no reason to stop: the preview or the portrait goes on.
    (void)database::update_live_column(state.db, kCharacterImagePrompt, character_id, std::string(prompt));
  }
  return {};
}

Result<std::string> preview_character_ref_prompt(AppState& state, std::int64_t character_id) {
  QN_CHECK(ensure_character_image_prompt(state, character_id));
  return stored_character_prompt(state, character_id);
}

Result<std::string> generate_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                                 const Clock& clock, std::int64_t character_id,
                                                 const std::optional<std::string>& prompt_override,
                                                 ai::CancelFlagView cancel) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  std::string prompt;
  if (prompt_override && !is_blank(*prompt_override)) {
    prompt = std::string(trim_unicode_whitespace(*prompt_override));
  } else {
    QN_CHECK(ensure_character_image_prompt(state, character_id, cancel));
    QN_TRY(prompt, stored_character_prompt(state, character_id));
  }
  QN_TRY(ImageProviderChoice provider, choose_image_provider(state));

  std::string style;
  if (auto character = state.db.with_lock(load_character, character_id); character && *character) {
    style = art_style_prompt(state, (*character)->project_id);
  }
  brenlow::ImageGenRequest request = brenlow::default_image_request();
  request.prompt = std::move(prompt);
  request.negative_prompt = negative_prompt_for_style(style);
  brenlow::MediaCallControl control;
  control.abort = ai::abort_check_of(cancel);
  auto picture = brenlow::generate_image(provider.vendor, request, control);
  if (!picture) return fail(map_media_error(picture.error()));

  const std::string relative = character_ref_path(character_id, stamp, picture->ext.empty() ? "png" : picture->ext);
  QN_CHECK(write_media_file(data_dir, relative, picture->bytes));
  // No live row left: nothing to point at the file, and no error either.
  QN_CHECK(update_character_ref_image_path(state, character_id, relative));
  return relative;
}

}  // namespace quarnelle
