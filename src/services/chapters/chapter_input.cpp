#include "services/chapters/chapter_input.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {

DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ChapterInput>) {
  return read_record_fields<ChapterInput>(value);
}

}  // namespace quarnelle
