// The JSON forms of the CSV import's records: written from and read into
// their field tables.
#include "services/products/product_csv.h"

#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ProductPointDraft& draft) { write_record_json(out, draft); }
void to_json(nlohmann::ordered_json& out, const ProductDraft& draft) { write_record_json(out, draft); }
void to_json(nlohmann::ordered_json& out, const ProductImportWarning& warning) { write_record_json(out, warning); }
void to_json(nlohmann::ordered_json& out, const ProductCsvPreview& preview) { write_record_json(out, preview); }
void to_json(nlohmann::ordered_json& out, const ProductImportResult& result) { write_record_json(out, result); }
void write_json(JsonTextWriter& out, const ProductPointDraft& draft) { write_record_text(out, draft); }
void write_json(JsonTextWriter& out, const ProductDraft& draft) { write_record_text(out, draft); }
void write_json(JsonTextWriter& out, const ProductImportWarning& warning) { write_record_text(out, warning); }
void write_json(JsonTextWriter& out, const ProductCsvPreview& preview) { write_record_text(out, preview); }
void write_json(JsonTextWriter& out, const ProductImportResult& result) { write_record_text(out, result); }

DecodeResult<ProductCsvRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductCsvRequest>) {
  return read_record_fields<ProductCsvRequest>(value);
}

DecodeResult<ProductPointDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointDraft>) {
  return read_record_fields<ProductPointDraft>(value);
}

DecodeResult<ProductDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductDraft>) {
  return read_record_fields<ProductDraft>(value);
}

}  // namespace quarnelle
