#pragma once
// Records of products and the material library: `Product`, `ProductSpec`,
// `ProductPoint`, `MaterialLibraryItem`, with their row mappers and JSON.
// The SELECT lists and the mappers come from the stored fields of their field
// tables (database/record_row.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ProductSpec {
  std::string key;
  std::string value;
};
}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductSpec, field("key", &R::key), field("value", &R::value));

namespace quarnelle {

DecodeResult<ProductSpec> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductSpec>);

// The field-name reader of ProductSpec: "key" and "value"; any other member
// name is ignored.
enum class ProductSpecField { Key, Value, Ignored };
ProductSpecField visit_product_spec_field(std::string_view name);

// An object with text members "key" and "value" (both required, others
// ignored); anything else is a Json error.
Result<ProductSpec> product_spec_from_json(const nlohmann::ordered_json& value);
// key, value (as a tree, or as text).
void to_json(nlohmann::ordered_json& out, const ProductSpec& spec);
void write_json(JsonTextWriter& out, const ProductSpec& spec);

// A JSON array of ProductSpec objects; any failure makes the whole list empty.
std::vector<ProductSpec> parse_lenient_product_specs(std::string_view text);

struct Product {
  std::int64_t id = 0;
  std::string name;
  std::string brand;
  std::string category;
  std::string risk_level;
  std::string price_text;
  std::vector<ProductSpec> specs;  // lenient
  std::string tone;
  std::vector<std::string> forbidden_words;  // lenient
  std::string link_text;
  std::vector<std::string> title_candidates;  // lenient
  std::vector<std::string> hashtags;          // lenient
  std::string license_note;
  std::string voice_id;
  std::string voice_style;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::Product, field("id", &R::id).stored(), field("name", &R::name).stored(),
                 field("brand", &R::brand).defaulted().stored(), field("category", &R::category).defaulted().stored(),
                 field("risk_level", &R::risk_level).defaulted().stored(),
                 field("price_text", &R::price_text).defaulted().stored(),
                 field("specs", &R::specs).defaulted().stored_as_text(parse_lenient_product_specs),
                 field("tone", &R::tone).defaulted().stored(),
                 field("forbidden_words", &R::forbidden_words).defaulted().stored_as_text(parse_lenient_text_list),
                 field("link_text", &R::link_text).defaulted().stored(),
                 field("title_candidates", &R::title_candidates).defaulted().stored_as_text(parse_lenient_text_list),
                 field("hashtags", &R::hashtags).defaulted().stored_as_text(parse_lenient_text_list),
                 field("license_note", &R::license_note).defaulted().stored(),
                 field("voice_id", &R::voice_id).defaulted().stored(),
                 field("voice_style", &R::voice_style).defaulted().stored(),
                 field("created_at", &R::created_at).defaulted().stored(),
                 field("updated_at", &R::updated_at).defaulted().stored());

namespace quarnelle {

inline constexpr std::string_view kProductColumns = database::record_columns<Product>();

Result<Product> map_product_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const Product& product);

struct ProductPoint {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::string text;
  std::string evidence;
  std::string kind;
  std::int64_t order_index = 0;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductPoint, field("id", &R::id).stored(), field("product_id", &R::product_id).stored(),
                 field("text", &R::text).stored(), field("evidence", &R::evidence).defaulted().stored(),
                 field("kind", &R::kind).defaulted().stored(),
                 field("order_index", &R::order_index).defaulted().stored(),
                 field("enabled", &R::enabled).defaulted().stored(),
                 field("created_at", &R::created_at).defaulted().stored(),
                 field("updated_at", &R::updated_at).defaulted().stored());

namespace quarnelle {

inline constexpr std::string_view kProductPointColumns = database::record_columns<ProductPoint>();

Result<ProductPoint> map_product_point_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ProductPoint& point);

struct MaterialLibraryItem {
  std::int64_t id = 0;
  std::string file_path;
  std::string kind;
  std::string source;
  std::string title;
  std::string description;
  std::vector<std::string> tags;  // lenient
  std::string keywords;
  std::optional<double> duration;
  std::optional<std::string> thumbnail;
  std::string created_at;
  std::string updated_at;
  std::string visual_kind;
  std::optional<std::int64_t> product_id;
  bool prefer_opening = false;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::MaterialLibraryItem, field("id", &R::id).stored(),
                 field("file_path", &R::file_path).stored(), field("kind", &R::kind).stored(),
                 field("visual_kind", &R::visual_kind).stored(), field("source", &R::source).stored(),
                 field("title", &R::title).stored(), field("description", &R::description).stored(),
                 field("tags", &R::tags).stored_as_text(parse_lenient_text_list),
                 field("keywords", &R::keywords).stored(), field("duration", &R::duration).stored(),
                 field("thumbnail", &R::thumbnail).stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored(),
                 field("product_id", &R::product_id).omitted_when_absent().stored(),
                 field("prefer_opening", &R::prefer_opening).omitted_when([](const bool& on) { return !on; }).stored());

namespace quarnelle {

inline constexpr std::string_view kMaterialColumns = database::record_columns<MaterialLibraryItem>();

Result<MaterialLibraryItem> map_material_row(const database::Row& row);
// id, file_path, kind, visual_kind, source, title, description, tags,
// keywords, duration, thumbnail, created_at, updated_at, product_id,
// prefer_opening. Left out: product_id when absent, prefer_opening when false.
void to_json(nlohmann::ordered_json& out, const MaterialLibraryItem& item);

}  // namespace quarnelle
