#pragma once
// Records of products and the material library: `Product`, `ProductSpec`,
// `ProductPoint`, `MaterialLibraryItem`, with their row mappers and JSON.
// Mappers read the columns in the order of the column lists below (see
// provider_records.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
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

inline constexpr const char* kProductColumns =
    "id, name, brand, category, risk_level, price_text, specs, tone, forbidden_words, link_text, "
    "title_candidates, hashtags, license_note, voice_id, voice_style, created_at, updated_at";

struct Product {
  std::int64_t id = 0;
  std::string name;
  std::string brand;
  std::string category;
  std::string risk_level;
  std::string price_text;
  std::vector<ProductSpec> specs;                // lenient
  std::string tone;
  std::vector<std::string> forbidden_words;      // lenient
  std::string link_text;
  std::vector<std::string> title_candidates;     // lenient
  std::vector<std::string> hashtags;             // lenient
  std::string license_note;
  std::string voice_id;
  std::string voice_style;
  std::string created_at;
  std::string updated_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(
    quarnelle::Product, field("id", &R::id).at_column(0), field("name", &R::name).at_column(1),
    field("brand", &R::brand).defaulted().at_column(2), field("category", &R::category).defaulted().at_column(3),
    field("risk_level", &R::risk_level).defaulted().at_column(4),
    field("price_text", &R::price_text).defaulted().at_column(5),
    field("specs", &R::specs).defaulted().at_text_column(6, parse_lenient_product_specs),
    field("tone", &R::tone).defaulted().at_column(7),
    field("forbidden_words", &R::forbidden_words).defaulted().at_text_column(8, parse_lenient_text_list),
    field("link_text", &R::link_text).defaulted().at_column(9),
    field("title_candidates", &R::title_candidates).defaulted().at_text_column(10, parse_lenient_text_list),
    field("hashtags", &R::hashtags).defaulted().at_text_column(11, parse_lenient_text_list),
    field("license_note", &R::license_note).defaulted().at_column(12),
    field("voice_id", &R::voice_id).defaulted().at_column(13),
    field("voice_style", &R::voice_style).defaulted().at_column(14),
    field("created_at", &R::created_at).defaulted().at_column(15),
    field("updated_at", &R::updated_at).defaulted().at_column(16));

namespace quarnelle {

Result<Product> map_product_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const Product& product);

inline constexpr const char* kProductPointColumns =
    "id, product_id, text, evidence, kind, order_index, enabled, created_at, updated_at";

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

QN_RECORD_FIELDS(quarnelle::ProductPoint, field("id", &R::id).at_column(0),
                 field("product_id", &R::product_id).at_column(1), field("text", &R::text).at_column(2),
                 field("evidence", &R::evidence).defaulted().at_column(3),
                 field("kind", &R::kind).defaulted().at_column(4),
                 field("order_index", &R::order_index).defaulted().at_column(5),
                 field("enabled", &R::enabled).defaulted().at_column(6),
                 field("created_at", &R::created_at).defaulted().at_column(7),
                 field("updated_at", &R::updated_at).defaulted().at_column(8));

namespace quarnelle {

Result<ProductPoint> map_product_point_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ProductPoint& point);

inline constexpr const char* kMaterialColumns =
    "id, file_path, kind, source, title, description, tags, keywords, duration, thumbnail, created_at, "
    "updated_at, visual_kind, product_id, prefer_opening";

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

QN_RECORD_FIELDS(
    quarnelle::MaterialLibraryItem, field("id", &R::id).at_column(0), field("file_path", &R::file_path).at_column(1),
    field("kind", &R::kind).at_column(2), field("visual_kind", &R::visual_kind).at_column(12),
    field("source", &R::source).at_column(3), field("title", &R::title).at_column(4),
    field("description", &R::description).at_column(5),
    field("tags", &R::tags).at_text_column(6, parse_lenient_text_list), field("keywords", &R::keywords).at_column(7),
    field("duration", &R::duration).at_column(8), field("thumbnail", &R::thumbnail).at_column(9),
    field("created_at", &R::created_at).at_column(10), field("updated_at", &R::updated_at).at_column(11),
    field("product_id", &R::product_id).omitted_when_absent().at_column(13),
    field("prefer_opening", &R::prefer_opening).omitted_when([](const bool& on) { return !on; }).at_column(14));

namespace quarnelle {

Result<MaterialLibraryItem> map_material_row(const database::Row& row);
// id, file_path, kind, visual_kind, source, title, description, tags,
// keywords, duration, thumbnail, created_at, updated_at, product_id,
// prefer_opening. Left out: product_id when absent, prefer_opening when false.
void to_json(nlohmann::ordered_json& out, const MaterialLibraryItem& item);

}  // namespace quarnelle
