/*
 * Adds, lists, edits, binds and soft-deletes the rows of the material library. Adding checks the
 * source and product first, copies the file, inserts a row, binds the product and reads the row
 * back; these steps take the database lock separately. The update statements match live rows by id
 * and report whether one was changed, so a missing or deleted material gives false, which
 * bind_material_product turns into an error.
 */
#include "services/materials/material_library.h"

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/materials/material_file.h"
#include "services/materials/material_queries.h"
#include "services/products/product_catalogue.h"
#include "services/products/product_queries.h"
#include "services/media_tasks/media_file_copy.h"
#include "shared/time_format.h"

namespace quarnelle {
namespace {

// The tags as stored: a compact JSON array, "[]" when it cannot be written.
std::string stored_tags_text(const std::vector<std::string>& tags) {
  // dump() throws on text that is not valid UTF-8; one such tag makes the whole list store as
  // empty.
  try {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& tag : tags) array.push_back(tag);
    return array.dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

}  // namespace

Result<MaterialLibraryItem> add_material(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                         const std::string& source, std::optional<std::int64_t> product_id) {
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::CompactMillis);
  const std::filesystem::path source_path(source);
  if (!is_existing_regular_file(source_path)) return fail(AppError::invalid_input("素材文件不存在"));
  // Checked before the copy, so an unknown product leaves neither a file nor a row behind.
  if (product_id) {
    QN_TRY(auto product, state.db.with_lock(load_product_row, *product_id));
    if (!product) return fail(product_not_found(*product_id));
  }
  const std::string extension = material_extension(source_path);
  const std::string kind(material_kind_for_extension(extension));
  const std::string title = material_title(source_path);
  QN_TRY(std::string relative, copy_into_new_material_file(data_dir, stamp, extension, source_path));

  // The title is stored as keywords too, so these start out as the file's name rather than empty.
  QN_TRY(std::int64_t id,
         insert_locked(state.db,
                       "INSERT INTO material_library (file_path, kind, source, title, keywords, tags, duration, "
                       "thumbnail) VALUES (?1, ?2, 'private', ?3, ?4, ?5, ?6, ?7)",
                       relative, kind, title, title, "[]", nullptr, nullptr));
  if (product_id) QN_CHECK(set_material_product(state.db, id, product_id));
  // Read back so that the caller gets the row as stored, including the product bound just before.
  QN_TRY(auto item, state.db.with_lock(load_material_row, id));
  if (!item) return fail(AppError::custom("素材入库后读取失败"));
  return std::move(*item);
}

Result<std::vector<MaterialLibraryItem>> list_materials(database::Database& db,
                                                        const std::optional<MaterialScope>& scope,
                                                        const std::optional<std::string>& search) {
  return db.with_lock(query_materials, search, scope.value_or(MaterialScope{}));
}

Result<bool> set_material_product(database::Database& db, std::int64_t material_id,
                                  std::optional<std::int64_t> product_id) {
  // Check and update run under one hold of the lock, so no other user of this Database can remove
  // the product in between. Passing no product writes NULL and unbinds the material.
  return db.with_lock([&](database::Connection& c) -> Result<bool> {
    if (product_id) {
      QN_TRY(bool exists, product_exists(c, *product_id));
      if (!exists) return fail(product_not_found(*product_id));
    }
    QN_TRY(std::uint64_t changed,
           execute_bound(c,
                         "UPDATE material_library SET product_id = ?2, updated_at = datetime('now', 'localtime') "
                         "WHERE id = ?1 AND deleted_at IS NULL",
                         material_id, product_id));
    return changed > 0;
  });
}

Status bind_material_product(database::Database& db, std::int64_t material_id,
                             std::optional<std::int64_t> product_id) {
  return require_changed(set_material_product(db, material_id, product_id),
                         AppError::not_found(fmt::format("素材 '{}' 不存在", material_id)));
}

// An absent field is bound as NULL and COALESCE keeps the old value; a text can thus be emptied
// with an empty string but not set back to NULL. The update time moves even when no field is
// given, and the answer is then still true for a live row.
Result<bool> update_material(database::Database& db, std::int64_t material_id, const MaterialInput& input) {
  std::optional<std::string> tags;
  if (input.tags) tags = stored_tags_text(*input.tags);
  std::optional<std::int64_t> prefer_opening;
  // A given false must become 0 rather than stay absent, because NULL would keep the old mark.
  if (input.prefer_opening) prefer_opening = *input.prefer_opening ? 1 : 0;
  QN_TRY(std::uint64_t changed,
         execute_locked(db,
                        "UPDATE material_library SET title = COALESCE(?2, title), "
                        "description = COALESCE(?3, description), keywords = COALESCE(?4, keywords), "
                        "tags = COALESCE(?5, tags), visual_kind = COALESCE(?6, visual_kind), "
                        "prefer_opening = COALESCE(?7, prefer_opening), updated_at = datetime('now', 'localtime') "
                        "WHERE id = ?1 AND deleted_at IS NULL",
                        material_id, input.title, input.description, input.keywords, tags, input.visual_kind,
                        prefer_opening));
  return changed > 0;
}

// Marks the row and leaves its file on disk. A second call finds no live row and answers false.
Result<bool> delete_material(database::Database& db, std::int64_t material_id) {
  QN_TRY(std::uint64_t changed,
         execute_locked(db,
                        "UPDATE material_library SET deleted_at = datetime('now', 'localtime') "
                        "WHERE id = ?1 AND deleted_at IS NULL",
                        material_id));
  return changed > 0;
}

}  // namespace quarnelle
