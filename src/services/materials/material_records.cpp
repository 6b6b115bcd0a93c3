#include "services/materials/material_records.h"

#include <string_view>

#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/record_reader.h"
#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {

// Read by hand: which members it has depends on its tag.
DecodeResult<MaterialScope> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialScope>) {
  RecordReader reader(value, "MaterialScope");
  std::string kind;
  reader.required("kind", kind);
  if (!reader.ok()) return reader.finish(MaterialScope{});
  MaterialScope scope;
  if (kind == "all") {
    scope.kind = MaterialScope::Kind::All;
  } else if (kind == "general") {
    scope.kind = MaterialScope::Kind::General;
  } else if (kind == "product" || kind == "product_or_general") {
    scope.kind = kind == "product" ? MaterialScope::Kind::Product : MaterialScope::Kind::ProductOrGeneral;
    reader.required("product_id", scope.product_id);
  } else {
    return std::unexpected(
        unknown_variant_detail(kind, {"all", "general", "product", "product_or_general"}));
  }
  return reader.finish(std::move(scope));
}

DecodeResult<MaterialInput> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialInput>) {
  return read_record_fields<MaterialInput>(value);
}

}  // namespace quarnelle
