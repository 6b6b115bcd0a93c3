// Material library commands: add a file, list and search, bind to a product,
// edit the descriptive fields, delete.

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/materials/material_library.h"

namespace quarnelle {

void register_material_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::db;
  registry.add("material_add", bind_command(add_material, param::state, param::data_dir, param::clock,
                                            arg<std::string>("srcPath"), arg<std::optional<Id>>("productId")));
  registry.add("material_list", bind_command(list_materials, db, arg<std::optional<MaterialScope>>("scope"),
                                             arg<std::optional<std::string>>("search")));
  registry.add("material_set_product",
               bind_command(bind_material_product, db, arg<Id>("id"), arg<std::optional<Id>>("productId")));
  registry.add("material_update", bind_command(update_material, db, arg<Id>("id"), arg<MaterialInput>("input")));
  registry.add("material_delete", bind_command(delete_material, db, arg<Id>("id")));
}

}  // namespace quarnelle
