/*
 * Connects the fill's result types to JSON through their declared field lists, so a field added to
 * a list is handled without touching these functions.
 */
#include "services/materials/material_fill_records.h"

#include "shared/record_json.h"
#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ReshootEntry& entry) { write_record_json(out, entry); }

DecodeResult<ReshootEntry> decode_record(const nlohmann::ordered_json& value, RecordTag<ReshootEntry>) {
  return read_record_fields<ReshootEntry>(value);
}

void to_json(nlohmann::ordered_json& out, const MaterialFillResult& result) { write_record_json(out, result); }

}  // namespace quarnelle
