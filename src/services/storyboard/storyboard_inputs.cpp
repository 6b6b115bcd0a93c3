#include "services/storyboard/storyboard_inputs.h"

#include <charconv>
#include <limits>

#include "database/json_columns.h"
#include "shared/unicode.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ShotDraft& d) {
  out = nlohmann::ordered_json::object();
  out["scene"] = d.scene;
  out["shot_type"] = d.shot_type;
  out["visual_kind"] = d.visual_kind;
  out["characters"] = text_list_to_json(d.characters);
  out["action"] = d.action;
  out["dialogue"] = d.dialogue;
  out["narration"] = d.narration;
  out["emotion"] = d.emotion;
  out["camera"] = d.camera;
  out["angle"] = d.angle;
  out["composition"] = d.composition;
  out["lens"] = d.lens;
  out["lighting"] = d.lighting;
  out["speaker"] = d.speaker;
  out["image_prompt"] = d.image_prompt;
  out["negative_prompt"] = d.negative_prompt;
  if (!d.notes.empty()) out["notes"] = d.notes;
  if (!d.video_prompt.empty()) out["video_prompt"] = d.video_prompt;
  if (d.point_id) out["point_id"] = *d.point_id;
  if (d.point_index) out["point_index"] = *d.point_index;
}

std::optional<std::int64_t> lenient_i64_from_value(const nlohmann::ordered_json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(value.get_ref<const std::string&>());
  // from_chars takes a leading "-" but not "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

}  // namespace quarnelle
