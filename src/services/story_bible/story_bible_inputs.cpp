/*
 * Decodes the story-bible inputs by walking the field table declared beside each struct. A member
 * added to struct and table is therefore read with no change to these functions.
 */
#include "services/story_bible/story_bible_inputs.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {

DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<CharacterInput>) {
  return read_record_fields<CharacterInput>(value);
}

DecodeResult<WorldbuildingInput> decode_record(const nlohmann::ordered_json& value, RecordTag<WorldbuildingInput>) {
  return read_record_fields<WorldbuildingInput>(value);
}

DecodeResult<TimelineInput> decode_record(const nlohmann::ordered_json& value, RecordTag<TimelineInput>) {
  return read_record_fields<TimelineInput>(value);
}

}  // namespace quarnelle
