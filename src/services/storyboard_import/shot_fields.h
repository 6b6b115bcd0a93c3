#pragma once
// The nineteen fields an imported table column, JSON key or text label can
// name, with the Chinese and English names authors use for them, and the rule
// that writes one value into a shot draft.
//
// Thread-safety: the alias map is built once, on first use, and then only
// read; every function may be called from any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/storyboard/storyboard_inputs.h"

namespace quarnelle::storyboard_import {

// scene, shot_type, visual_kind, characters, action, dialogue, narration,
// emotion, camera, angle, composition, lens, lighting, speaker, image_prompt,
// video_prompt, negative_prompt, notes, shot_no: the order of messages.
std::span<const std::string_view> canonical_shot_fields();

// The canonical field whose alias has the same normalize_header_key as
// `text`, or none.
std::optional<std::string_view> lookup_field_alias(std::string_view text);

// Writes the trimmed value: `characters` splits it into names (white space,
// commas, slashes, semicolons, 、，；) and appends the new ones; any other
// text field gets it, after a line feed when it already holds text. Empty
// values and unknown fields (shot_no included) change nothing.
void set_draft_field(ShotDraft& draft, std::string_view field, std::string_view value);

// No characters and every text field blank.
bool draft_is_empty(const ShotDraft& draft);

}  // namespace quarnelle::storyboard_import
