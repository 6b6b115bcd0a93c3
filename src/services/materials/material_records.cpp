#include "services/materials/material_records.h"

#include <string_view>

#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/record_reader.h"

namespace quarnelle {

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
  RecordReader reader(value, "MaterialInput");
  MaterialInput input;
  reader.optional("title", input.title);
  reader.optional("description", input.description);
  reader.optional("tags", input.tags);
  reader.optional("keywords", input.keywords);
  reader.optional("visual_kind", input.visual_kind);
  reader.optional("prefer_opening", input.prefer_opening);
  return reader.finish(std::move(input));
}

}  // namespace quarnelle
