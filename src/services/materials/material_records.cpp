/*
 * Decodes JSON into a material scope or an update input by handing it to generic readers driven by
 * the member lists declared beside each type.
 */
#include "services/materials/material_records.h"

#include <string_view>

#include "shared/json_decode/record_fields_reader.h"
#include "shared/json_decode/record_variants_reader.h"

namespace quarnelle {

DecodeResult<MaterialScope> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialScope>) {
  return read_record_variants<MaterialScope>(value);
}

DecodeResult<MaterialInput> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialInput>) {
  return read_record_fields<MaterialInput>(value);
}

}  // namespace quarnelle
