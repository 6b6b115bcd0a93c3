#include "services/materials/material_fill_records.h"

#include "shared/json_record_writer.h"
#include "shared/json_decode/record_reader.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ReshootEntry& entry) {
  JsonRecordWriter(out, 6)
      .add("shot_id", entry.shot_id)
      .add("reason", entry.reason)
      .add("hits", entry.hits)
      .add("tokens", entry.tokens)
      .add("relaxed", entry.relaxed)
      .add("unusable", entry.unusable);
}

DecodeResult<ReshootEntry> decode_record(const nlohmann::ordered_json& value, RecordTag<ReshootEntry>) {
  RecordReader reader(value, "ReshootEntry");
  ReshootEntry entry;
  reader.required("shot_id", entry.shot_id);
  reader.required("reason", entry.reason);
  reader.defaulted("hits", entry.hits);
  reader.defaulted("tokens", entry.tokens);
  reader.defaulted("relaxed", entry.relaxed);
  reader.defaulted("unusable", entry.unusable);
  return reader.finish(std::move(entry));
}

void to_json(nlohmann::ordered_json& out, const MaterialFillResult& result) {
  JsonRecordWriter(out, 8)
      .add("total", result.total)
      .add("filled", result.filled)
      .add("already", result.already)
      .add("low_confidence", result.low_confidence)
      .add("unmatched", result.unmatched)
      .add("filled_images", result.filled_images)
      .add("repeated", result.repeated)
      .add("reshoot", result.reshoot);
}

}  // namespace quarnelle
