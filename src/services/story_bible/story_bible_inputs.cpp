#include "services/story_bible/story_bible_inputs.h"

#include "shared/json_decode/record_reader.h"

namespace quarnelle {

DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterInput>) {
  RecordReader reader(value, "CharacterInput");
  CharacterInput in;
  reader.required("project_id", in.project_id);
  reader.required("name", in.name);
  reader.optional("role", in.role);
  reader.optional("one_liner", in.one_liner);
  reader.optional("appearance", in.appearance);
  reader.optional("personality", in.personality);
  reader.optional("relations", in.relations);
  reader.optional("traits", in.traits);
  reader.optional("notes", in.notes);
  return reader.finish(std::move(in));
}

DecodeResult<WorldbuildingInput> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldbuildingInput>) {
  RecordReader reader(value, "WorldbuildingInput");
  WorldbuildingInput in;
  reader.required("project_id", in.project_id);
  reader.optional("category", in.category);
  reader.required("term", in.term);
  reader.optional("description", in.description);
  return reader.finish(std::move(in));
}

DecodeResult<TimelineInput> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineInput>) {
  RecordReader reader(value, "TimelineInput");
  TimelineInput in;
  reader.required("project_id", in.project_id);
  reader.required("time_label", in.time_label);
  reader.required("event", in.event);
  reader.optional("related_chapter_id", in.related_chapter_id);
  reader.optional("order_index", in.order_index);
  return reader.finish(std::move(in));
}

}  // namespace quarnelle
