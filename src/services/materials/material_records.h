#pragma once
// The inputs of the material library commands: `MaterialScope` (which
// materials a listing considers) and `MaterialInput` (the descriptive fields
// an update may change). The stored record `MaterialLibraryItem` lives with
// the product records (services/products/product_records.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"
#include "shared/record_variants.h"

namespace quarnelle {

// A JSON object tagged by its member "kind": {"kind": "all"},
// {"kind": "general"} (bound to no product), {"kind": "product",
// "product_id": n} (bound to n), {"kind": "product_or_general",
// "product_id": n} (bound to n or to none).
struct MaterialScope {
  enum class Kind { All, General, Product, ProductOrGeneral };
  Kind kind = Kind::All;
  std::int64_t product_id = 0;  // Product and ProductOrGeneral only
};

}  // namespace quarnelle

QN_RECORD_VARIANTS(quarnelle::MaterialScope, "kind", kind, variant("all", R::Kind::All),
                   variant("general", R::Kind::General),
                   variant("product", R::Kind::Product, field("product_id", &R::product_id)),
                   variant("product_or_general", R::Kind::ProductOrGeneral, field("product_id", &R::product_id)));

namespace quarnelle {

DecodeResult<MaterialScope> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialScope>);

// Every member may be absent or null, which keeps the stored value.
struct MaterialInput {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> keywords;
  std::optional<std::string> visual_kind;
  std::optional<bool> prefer_opening;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::MaterialInput, field("title", &R::title), field("description", &R::description),
                 field("tags", &R::tags), field("keywords", &R::keywords), field("visual_kind", &R::visual_kind),
                 field("prefer_opening", &R::prefer_opening));

namespace quarnelle {

DecodeResult<MaterialInput> decode_record(const nlohmann::ordered_json& value, RecordTag<MaterialInput>);

}  // namespace quarnelle
