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
#include "services/storyboard/script_skeleton.h"
#include "services/products/selling_points.h"

namespace quarnelle {

void register_product_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::db;
  using param::state;
  registry.add("list_products", bind_command(query_products, db, arg<std::optional<std::string>>("search")));
  registry.add("get_product", bind_command(get_product_detail, state, arg<Id>("id")));
  registry.add("create_product", bind_command(create_product, state, arg<ProductInput>("input")));
  registry.add("update_product", bind_command(update_product, db, arg<Id>("id"), arg<ProductInput>("input")));
  registry.add("delete_product", bind_command(delete_product, db, arg<Id>("id")));
  registry.add("add_product_point",
               bind_command(add_product_point, state, arg<Id>("productId"), arg<ProductPointInput>("input")));
  registry.add("update_product_point",
               bind_command(update_product_point, state, arg<Id>("id"), arg<ProductPointInput>("input")));
  registry.add("delete_product_point", bind_command(delete_product_point, db, arg<Id>("id")));
  registry.add("reorder_product_points",
               bind_command(reorder_product_points, state, arg<Id>("productId"), arg<std::vector<Id>>("ids")));
  registry.add("batch_add_product_points",
               bind_command(batch_add_product_points, state, arg<Id>("productId"), arg<std::string>("text")));
  registry.add("preview_products_csv", bind_command(parse_products_csv, arg<ProductCsvRequest>("request")));
  registry.add("import_products", bind_command(import_products, state, arg<std::vector<ProductDraft>>("drafts")));
  registry.add("set_project_product",
               bind_command(bind_project_product, state, arg<Id>("projectId"), arg<std::optional<Id>>("productId")));
  registry.add("list_script_templates", bind_command(list_script_templates));
  registry.add("preview_product_script",
               bind_command(preview_product_script, state, arg<Id>("projectId"), arg<Id>("chapterId"),
                            arg<std::string>("template"), arg<std::optional<std::vector<Id>>>("pointIds")));
  registry.add("generate_product_script",
               bind_command(generate_product_script, state, arg<Id>("projectId"), arg<Id>("chapterId"),
                            arg<std::string>("template"), arg<std::optional<std::vector<Id>>>("pointIds"),
                            arg<bool>("replace")));
}

}  // namespace quarnelle
