#include "services/storyboard/storyboard_inputs.h"

#include <charconv>
#include <limits>

#include "shared/json_decode/record_fields_reader.h"
#include "shared/json_decode/record_reader.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

DecodeResult<StoryboardShotInput> decode_record(const nlohmann::ordered_json& value,
                                                RecordTag<StoryboardShotInput>) {
  return read_record_fields<StoryboardShotInput>(value);
}

// Read by hand: point_id and point_index are read leniently, which the table's reader does not do.
DecodeResult<ShotDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ShotDraft>) {
  RecordReader reader(value, "ShotDraft",
                      {"scene", "shot_type", "visual_kind", "characters", "action", "dialogue", "narration",
                       "emotion", "camera", "angle", "composition", "lens", "lighting", "speaker", "image_prompt",
                       "negative_prompt", "notes", "video_prompt", "point_id", "point_index"},
                      ShortArrays::Allowed);
  ShotDraft d;
  reader.defaulted("scene", d.scene);
  reader.defaulted("shot_type", d.shot_type);
  reader.defaulted("visual_kind", d.visual_kind);
  reader.defaulted("characters", d.characters);
  reader.defaulted("action", d.action);
  reader.defaulted("dialogue", d.dialogue);
  reader.defaulted("narration", d.narration);
  reader.defaulted("emotion", d.emotion);
  reader.defaulted("camera", d.camera);
  reader.defaulted("angle", d.angle);
  reader.defaulted("composition", d.composition);
  reader.defaulted("lens", d.lens);
  reader.defaulted("lighting", d.lighting);
  reader.defaulted("speaker", d.speaker);
  reader.defaulted("image_prompt", d.image_prompt);
  reader.defaulted("negative_prompt", d.negative_prompt);
  reader.defaulted("notes", d.notes);
  reader.defaulted("video_prompt", d.video_prompt);
  if (reader.ok()) {
    if (const auto* point_id = reader.find("point_id")) d.point_id = lenient_i64_from_value(*point_id);
    if (const auto* point_index = reader.find("point_index")) d.point_index = lenient_i64_from_value(*point_index);
  }
  return reader.finish(std::move(d));
}

void to_json(nlohmann::ordered_json& out, const ShotDraft& d) { write_record_json(out, d); }

void write_json(JsonTextWriter& out, const ShotDraft& d) { write_record_text(out, d); }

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
