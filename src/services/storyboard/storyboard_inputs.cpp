#include "services/storyboard/storyboard_inputs.h"

#include <charconv>
#include <limits>

#include "shared/json_record_writer.h"
#include "shared/json_decode/record_reader.h"
#include "shared/unicode.h"

namespace quarnelle {

DecodeResult<StoryboardShotInput> decode_record(const nlohmann::ordered_json& value,
                                                RecordTag<StoryboardShotInput>) {
  RecordReader reader(value, "StoryboardShotInput");
  StoryboardShotInput in;
  reader.required("project_id", in.project_id);
  reader.required("chapter_id", in.chapter_id);
  reader.optional("shot_no", in.shot_no);
  reader.optional("order_index", in.order_index);
  reader.optional("scene", in.scene);
  reader.optional("shot_type", in.shot_type);
  reader.optional("visual_kind", in.visual_kind);
  reader.optional("characters", in.characters);
  reader.optional("action", in.action);
  reader.optional("dialogue", in.dialogue);
  reader.optional("narration", in.narration);
  reader.optional("emotion", in.emotion);
  reader.optional("camera", in.camera);
  reader.optional("angle", in.angle);
  reader.optional("composition", in.composition);
  reader.optional("lens", in.lens);
  reader.optional("lighting", in.lighting);
  reader.optional("speaker", in.speaker);
  reader.optional("image_prompt", in.image_prompt);
  reader.optional("negative_prompt", in.negative_prompt);
  reader.optional("notes", in.notes);
  reader.optional("video_prompt", in.video_prompt);
  reader.optional("source", in.source);
  reader.optional("point_id", in.point_id);
  return reader.finish(std::move(in));
}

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

namespace {

// The one list of a draft's members, for the tree and for the text.
template <class Members>
void write_shot_draft_members(Members&& out, const ShotDraft& d) {
  out.add("scene", d.scene)
      .add("shot_type", d.shot_type)
      .add("visual_kind", d.visual_kind)
      .add("characters", d.characters)
      .add("action", d.action)
      .add("dialogue", d.dialogue)
      .add("narration", d.narration)
      .add("emotion", d.emotion)
      .add("camera", d.camera)
      .add("angle", d.angle)
      .add("composition", d.composition)
      .add("lens", d.lens)
      .add("lighting", d.lighting)
      .add("speaker", d.speaker)
      .add("image_prompt", d.image_prompt)
      .add("negative_prompt", d.negative_prompt);
  if (!d.notes.empty()) out.add("notes", d.notes);
  if (!d.video_prompt.empty()) out.add("video_prompt", d.video_prompt);
  out.add_if_present("point_id", d.point_id).add_if_present("point_index", d.point_index);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ShotDraft& d) { write_shot_draft_members(JsonRecordWriter(out, 20), d); }

void write_json(JsonTextWriter& out, const ShotDraft& d) { write_shot_draft_members(out.object(), d); }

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
