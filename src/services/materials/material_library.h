#pragma once
// The material library: the user's own pictures and clips, copied into the
// `materials` media folder and described by title, keywords, tags,
// description, visual kind, an optional bound product and a mark that
// prefers them for a chapter's opening shots. Rows are soft-deleted and
// never restored; their files stay.
//
// Locks: every operation takes the database lock itself, statement by
// statement (the copy of an addition runs before the lock is taken); none may
// be called while it is held.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"
#include "database/database.h"
#include "runtime/clock.h"
#include "services/materials/material_records.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Copies the file into the library and answers the new item: kind by the
// extension, title (and keywords) the file's stem, tags "[]", source
// "private". Checked first: `source` must be an existing regular file
// (InvalidInput "素材文件不存在", the path used as given) and a given product
// must be live (NotFound "商品 '{}' 不存在"). A failure after the copy leaves
// the file; a failed binding leaves the new row unbound. A row that cannot be
// read back: Custom "素材入库后读取失败".
Result<MaterialLibraryItem> add_material(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                         const std::string& source, std::optional<std::int64_t> product_id);

// query_materials under the lock; no scope means every live material.
Result<std::vector<MaterialLibraryItem>> list_materials(database::Database& db,
                                                        const std::optional<MaterialScope>& scope,
                                                        const std::optional<std::string>& search);

// Binds the live material to a live product (NotFound "商品 '{}' 不存在",
// checked before the row is touched), or unbinds it; true when a live row
// changed.
Result<bool> set_material_product(database::Database& db, std::int64_t material_id,
                                  std::optional<std::int64_t> product_id);

// set_material_product for the command: a material that is not live is
// NotFound "素材 '{}' 不存在".
Status bind_material_product(database::Database& db, std::int64_t material_id,
                             std::optional<std::int64_t> product_id);

// Writes the given fields as they are (no trimming) and keeps the absent
// ones; true when a live row changed, false for an unknown or deleted id.
Result<bool> update_material(database::Database& db, std::int64_t material_id, const MaterialInput& input);

// Soft-deletes; true when a live row was deleted, false otherwise.
Result<bool> delete_material(database::Database& db, std::int64_t material_id);

}  // namespace quarnelle
