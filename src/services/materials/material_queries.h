#pragma once
// Loaders of the material library, on a connection whose lock the caller
// holds. Live rows only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "services/materials/material_records.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live material with the id, or none.
Result<std::optional<MaterialLibraryItem>> load_material_row(database::Connection& connection,
                                                             std::int64_t material_id);

// The live materials within the scope, newest (highest id) first. A search
// that is not blank keeps materials whose title, description, keywords or
// stored tags text contain it (LIKE with the trimmed text bound as a
// parameter; "%" and "_" inside it keep their wildcard meaning).
Result<std::vector<MaterialLibraryItem>> query_materials(database::Connection& connection,
                                                         const std::optional<std::string>& search,
                                                         const MaterialScope& scope);

// The material row stored under `path` ("\\" read as "/" on both sides),
// live rows before deleted ones, the newest first, with its deleted flag; or
// none.
struct MaterialRowByPath {
  MaterialLibraryItem item;
  bool deleted = false;
};
Result<std::optional<MaterialRowByPath>> find_material_by_path(database::Connection& connection,
                                                               std::string_view path);

}  // namespace quarnelle
