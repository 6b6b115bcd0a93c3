// Product and script commands: the catalogue, selling points, the product
// list import and the binding of a product to a work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_registry.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_csv.h"
#include "services/products/project_binding.h"
#include "services/products/selling_points.h"

namespace quarnelle {

DecodeResult<ProductSpec> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductSpec>) {
  RecordReader reader(value, "ProductSpec");
  ProductSpec spec;
  reader.required("key", spec.key);
  reader.required("value", spec.value);
  return reader.finish(std::move(spec));
}

DecodeResult<ProductInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductInput>) {
  RecordReader reader(value, "ProductInput");
  ProductInput in;
  reader.required("name", in.name);
  reader.optional("brand", in.brand);
  reader.optional("category", in.category);
  reader.optional("risk_level", in.risk_level);
  reader.optional("price_text", in.price_text);
  reader.optional("specs", in.specs);
  reader.optional("tone", in.tone);
  reader.optional("forbidden_words", in.forbidden_words);
  reader.optional("link_text", in.link_text);
  reader.optional("title_candidates", in.title_candidates);
  reader.optional("hashtags", in.hashtags);
  reader.optional("license_note", in.license_note);
  reader.optional("voice_id", in.voice_id);
  reader.optional("voice_style", in.voice_style);
  return reader.finish(std::move(in));
}

DecodeResult<ProductPointInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointInput>) {
  RecordReader reader(value, "ProductPointInput");
  ProductPointInput in;
  reader.required("text", in.text);
  reader.optional("evidence", in.evidence);
  reader.optional("kind", in.kind);
  reader.optional("order_index", in.order_index);
  reader.optional("enabled", in.enabled);
  return reader.finish(std::move(in));
}

DecodeResult<ProductCsvRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductCsvRequest>) {
  RecordReader reader(value, "ProductCsvRequest");
  ProductCsvRequest in;
  reader.optional("file_path", in.file_path);
  reader.optional("text", in.text);
  return reader.finish(std::move(in));
}

DecodeResult<ProductPointDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointDraft>) {
  RecordReader reader(value, "ProductPointDraft");
  ProductPointDraft in;
  reader.defaulted("text", in.text);
  reader.defaulted("evidence", in.evidence);
  reader.defaulted("kind", in.kind);
  return reader.finish(std::move(in));
}

DecodeResult<ProductDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductDraft>) {
  RecordReader reader(value, "ProductDraft");
  ProductDraft in;
  reader.defaulted("name", in.name);
  reader.defaulted("brand", in.brand);
  reader.defaulted("category", in.category);
  reader.defaulted("risk_level", in.risk_level);
  reader.defaulted("price_text", in.price_text);
  reader.defaulted("tone", in.tone);
  reader.defaulted("link_text", in.link_text);
  reader.defaulted("license_note", in.license_note);
  reader.defaulted("specs", in.specs);
  reader.defaulted("forbidden_words", in.forbidden_words);
  reader.defaulted("hashtags", in.hashtags);
  reader.defaulted("points", in.points);
  return reader.finish(std::move(in));
}

namespace {

Result<std::vector<Product>> list_products(AppState& state, const std::optional<std::string>& search) {
  return query_products(state.db, search);
}

Status update_product_command(AppState& state, std::int64_t id, const ProductInput& input) {
  return update_product(state.db, id, input);
}

Status delete_product_command(AppState& state, std::int64_t id) { return delete_product(state.db, id); }

Status delete_point_command(AppState& state, std::int64_t id) { return delete_product_point(state.db, id); }

}  // namespace

void register_product_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::state;
  registry.add("list_products", bind_command(list_products, state, arg<std::optional<std::string>>("search")));
  registry.add("get_product", bind_command(load_product_detail, state, arg<Id>("id")));
  registry.add("create_product", bind_command(create_product, state, arg<ProductInput>("input")));
  registry.add("update_product", bind_command(update_product_command, state, arg<Id>("id"), arg<ProductInput>("input")));
  registry.add("delete_product", bind_command(delete_product_command, state, arg<Id>("id")));
  registry.add("add_product_point",
               bind_command(add_product_point, state, arg<Id>("productId"), arg<ProductPointInput>("input")));
  registry.add("update_product_point",
               bind_command(update_product_point, state, arg<Id>("id"), arg<ProductPointInput>("input")));
  registry.add("delete_product_point", bind_command(delete_point_command, state, arg<Id>("id")));
  registry.add("reorder_product_points",
               bind_command(reorder_product_points, state, arg<Id>("productId"), arg<std::vector<Id>>("ids")));
  registry.add("batch_add_product_points",
               bind_command(batch_add_product_points, state, arg<Id>("productId"), arg<std::string>("text")));
  registry.add("preview_products_csv", bind_command(parse_products_csv, arg<ProductCsvRequest>("request")));
  registry.add("import_products", bind_command(import_products, state, arg<std::vector<ProductDraft>>("drafts")));
  registry.add("set_project_product",
               bind_command(bind_project_product, state, arg<Id>("projectId"), arg<std::optional<Id>>("productId")));
}

}  // namespace quarnelle
