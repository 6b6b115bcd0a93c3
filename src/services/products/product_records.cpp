#include "services/products/product_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "shared/strict_json.h"

#include "shared/json_decode/record_fields_reader.h"
#include "shared/record_json.h"
#include "database/record_row.h"

namespace quarnelle {

ProductSpecField visit_product_spec_field(std::string_view name) {
  if (name == "key") return ProductSpecField::Key;
  if (name == "value") return ProductSpecField::Value;
  return ProductSpecField::Ignored;
}

Result<ProductSpec> product_spec_from_json(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return fail(AppError::json("invalid type: expected struct ProductSpec"));
  std::optional<std::string> key;
  std::optional<std::string> text;
  for (const auto& [name, member] : value.items()) {
    ProductSpecField field = visit_product_spec_field(name);
    if (field == ProductSpecField::Ignored) continue;
    if (!member.is_string()) {
      return fail(AppError::json("invalid type: " + describe_json_value(member) + ", expected a string"));
    }
    (field == ProductSpecField::Key ? key : text) = member.get<std::string>();
  }
  if (!key) return fail(AppError::json("missing field `key`"));
  if (!text) return fail(AppError::json("missing field `value`"));
  return ProductSpec{std::move(*key), std::move(*text)};
}

void to_json(nlohmann::ordered_json& out, const ProductSpec& spec) { write_record_json(out, spec); }

void write_json(JsonTextWriter& out, const ProductSpec& spec) { write_record_text(out, spec); }

std::vector<ProductSpec> parse_lenient_product_specs(std::string_view text) {
  // A field of a spec given twice is an error of the record; other members
  // are ignored, however often they come.
  StrictJsonOptions options;
  options.tolerate_repeated_key = [](std::size_t depth, std::string_view key) {
    constexpr std::size_t kSpecObjectDepth = 2;  // objects inside the top-level array
    return depth != kSpecObjectDepth || visit_product_spec_field(key) == ProductSpecField::Ignored;
  };
  auto parsed = parse_strict_json(text, options);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<ProductSpec> specs;
  for (const auto& element : *parsed) {
    auto spec = product_spec_from_json(element);
    if (!spec) return {};
    specs.push_back(std::move(*spec));
  }
  return specs;
}

Result<Product> map_product_row(const database::Row& row) { return database::read_record_columns<Product>(row); }

void to_json(nlohmann::ordered_json& out, const Product& p) { write_record_json(out, p); }

Result<ProductPoint> map_product_point_row(const database::Row& row) {
  return database::read_record_columns<ProductPoint>(row);
}

void to_json(nlohmann::ordered_json& out, const ProductPoint& p) { write_record_json(out, p); }

Result<MaterialLibraryItem> map_material_row(const database::Row& row) {
  return database::read_record_columns<MaterialLibraryItem>(row);
}

void to_json(nlohmann::ordered_json& out, const MaterialLibraryItem& m) { write_record_json(out, m); }

DecodeResult<ProductSpec> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductSpec>) {
  return read_record_fields<ProductSpec>(value);
}

}  // namespace quarnelle
