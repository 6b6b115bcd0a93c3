#include "services/projects/project_input.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {

DecodeResult<ProjectInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProjectInput>) {
  return read_record_fields<ProjectInput>(value);
}

}  // namespace quarnelle
