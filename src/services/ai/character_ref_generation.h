#pragma once
// Generated reference portraits: the prompt that describes a character for
// the image vendor, and the portrait made from it.
//
// The prompt is "【全片统一画风（务必遵守）】{style}\n\n{core}": the work's
// picture style, then the character's own image prompt or, without one, its
// name, the description parts that say something (one-liner, relations,
// appearance; fillers such as "暂无" or "待补充" are left out) and
// "正面半身肖像，面部清晰自然". A character without an image prompt first gets
// one written by the chat model and stored; a failure there is only logged,
// and the prompt falls back to the description.
//
// Thread-safety: callable from any thread; no lock is held while the chat
// model or the image vendor is called.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "runtime/clock.h"
#include "services/ai/generation_runner.h"
#include "services/story_bible/character_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// A text that only holds a place: after trimming "无", "暂无", "未知", "待补充",
// "略", "-" or "/", or at most 8 characters holding "未详", "未描", "未填" or
// "待补".
bool is_placeholder_text(std::string_view text);

// The prompt of `character` with the work's style text `style`.
std::string character_ref_prompt_text(const Character& character, std::string_view style);

// Writes an image prompt for a character that has none (see above).
// NotFound "角色 '{}' 不存在"; Cancelled when `cancel` gave the chat request up.
Status ensure_character_image_prompt(AppState& state, std::int64_t character_id, ai::CancelFlagView cancel = nullptr);

// ensure_character_image_prompt, then the prompt of the stored character.
Result<std::string> preview_character_ref_prompt(AppState& state, std::int64_t character_id);

// Generates the portrait with the configured image vendor (720x1280, one
// picture, the style's negative prompt, no reference pictures), writes it as
// "character_refs/{id}_{stamp}.{ext}" and points the character at it. A
// non-blank `prompt_override` is the whole prompt. Errors: NotFound
// "角色 '{}' 不存在"; the image provider's checks; the vendor's failure; Io.
// A failure of the last database update leaves the written file in place.
// A set `cancel` flag gives the chat and the image requests up (Cancelled,
// nothing written).
Result<std::string> generate_character_ref_image(AppState& state, const std::filesystem::path& data_dir,
                                                 const Clock& clock, std::int64_t character_id,
                                                 const std::optional<std::string>& prompt_override,
                                                 ai::CancelFlagView cancel = nullptr);

}  // namespace quarnelle
