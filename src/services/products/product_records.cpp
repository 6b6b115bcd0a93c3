#include "services/products/product_records.h"

#include "database/json_columns.h"
#include "shared/json_record_writer.h"
#include "database/row_reader.h"
#include "shared/strict_json.h"

#include "shared/json_decode/record_reader.h"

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

namespace {

// The one list of a product parameter's members (its key and value), for the
// tree and for the text: `out` is a JsonRecordWriter or a JsonTextWriter::Object.
template <class Members>
void write_parameter_members(Members&& out, const ProductSpec& spec) {
  out.add("key", spec.key).add("value", spec.value);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ProductSpec& spec) {
  write_parameter_members(JsonRecordWriter(out, 2), spec);
}

void write_json(JsonTextWriter& out, const ProductSpec& spec) { write_parameter_members(out.object(), spec); }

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

Result<Product> map_product_row(const database::Row& row) {
  Product p;
  database::RowReader columns(row);
  QN_CHECK(columns.read(p.id, p.name, p.brand, p.category, p.risk_level, p.price_text));
  QN_TRY(p.specs, columns.next<std::string>(parse_lenient_product_specs));
  QN_CHECK(columns.read(p.tone));
  QN_TRY(p.forbidden_words, columns.next<std::string>(parse_lenient_text_list));
  QN_CHECK(columns.read(p.link_text));
  QN_TRY(p.title_candidates, columns.next<std::string>(parse_lenient_text_list));
  QN_TRY(p.hashtags, columns.next<std::string>(parse_lenient_text_list));
  QN_CHECK(columns.read(p.license_note, p.voice_id, p.voice_style, p.created_at, p.updated_at));
  return p;
}

void to_json(nlohmann::ordered_json& out, const Product& p) {
  out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["brand"] = p.brand;
  out["category"] = p.category;
  out["risk_level"] = p.risk_level;
  out["price_text"] = p.price_text;
  out["specs"] = p.specs;
  out["tone"] = p.tone;
  out["forbidden_words"] = text_list_to_json(p.forbidden_words);
  out["link_text"] = p.link_text;
  out["title_candidates"] = text_list_to_json(p.title_candidates);
  out["hashtags"] = text_list_to_json(p.hashtags);
  out["license_note"] = p.license_note;
  out["voice_id"] = p.voice_id;
  out["voice_style"] = p.voice_style;
  out["created_at"] = p.created_at;
  out["updated_at"] = p.updated_at;
}

Result<ProductPoint> map_product_point_row(const database::Row& row) {
  ProductPoint p;
  database::RowReader columns(row);
  QN_CHECK(columns.read(p.id, p.product_id, p.text, p.evidence, p.kind, p.order_index, p.enabled, p.created_at,
                        p.updated_at));
  return p;
}

void to_json(nlohmann::ordered_json& out, const ProductPoint& p) {
  out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["product_id"] = p.product_id;
  out["text"] = p.text;
  out["evidence"] = p.evidence;
  out["kind"] = p.kind;
  out["order_index"] = p.order_index;
  out["enabled"] = p.enabled;
  out["created_at"] = p.created_at;
  out["updated_at"] = p.updated_at;
}

Result<MaterialLibraryItem> map_material_row(const database::Row& row) {
  MaterialLibraryItem m;
  database::RowReader columns(row);
  QN_CHECK(columns.read(m.id, m.file_path, m.kind, m.source, m.title, m.description));
  QN_TRY(m.tags, columns.next<std::string>(parse_lenient_text_list));
  QN_CHECK(columns.read(m.keywords, m.duration, m.thumbnail, m.created_at, m.updated_at, m.visual_kind, m.product_id,
                        m.prefer_opening));
  return m;
}

void to_json(nlohmann::ordered_json& out, const MaterialLibraryItem& m) {
  out = nlohmann::ordered_json::object();
  out["id"] = m.id;
  out["file_path"] = m.file_path;
  out["kind"] = m.kind;
  out["visual_kind"] = m.visual_kind;
  out["source"] = m.source;
  out["title"] = m.title;
  out["description"] = m.description;
  out["tags"] = text_list_to_json(m.tags);
  out["keywords"] = m.keywords;
  out["duration"] = json_or_null(m.duration);
  out["thumbnail"] = json_or_null(m.thumbnail);
  out["created_at"] = m.created_at;
  out["updated_at"] = m.updated_at;
  if (m.product_id) out["product_id"] = *m.product_id;
  if (m.prefer_opening) out["prefer_opening"] = true;
}

DecodeResult<ProductSpec> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductSpec>) {
  RecordReader reader(value, "ProductSpec");
  ProductSpec spec;
  reader.required("key", spec.key);
  reader.required("value", spec.value);
  return reader.finish(std::move(spec));
}

}  // namespace quarnelle
