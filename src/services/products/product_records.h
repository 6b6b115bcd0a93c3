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

#include "database/statement.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_text_writer.h"

namespace quarnelle {

struct ProductSpec {
  std::string key;
  std::string value;
};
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

Result<MaterialLibraryItem> map_material_row(const database::Row& row);
// id, file_path, kind, visual_kind, source, title, description, tags,
// keywords, duration, thumbnail, created_at, updated_at, product_id,
// prefer_opening. Left out: product_id when absent, prefer_opening when false.
void to_json(nlohmann::ordered_json& out, const MaterialLibraryItem& item);

}  // namespace quarnelle
