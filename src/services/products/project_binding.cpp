#include "services/products/project_binding.h"

#include <fmt/format.h>

#include "database/live_column.h"
#include "database/sql_exec.h"
#include "database/transaction.h"
#include "services/products/product_catalogue.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/products/not_found.h"

namespace quarnelle {
namespace {

AppError work_missing(std::int64_t project_id) { return AppError::not_found(work_not_found_text(project_id)); }

}  // namespace

bool content_type_binds_product(std::string_view content_type) { return content_type == "product"; }

Status bind_project_product(AppState& state, std::int64_t project_id, std::optional<std::int64_t> product_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(work_missing(project_id));
  if (!product_id) {
    QN_TRY(bool changed, set_project_product(state, project_id, std::nullopt));
    if (!changed) return fail(work_missing(project_id));
    return {};
  }
  if (!content_type_binds_product(project->content_type)) {
    return fail(AppError::invalid_input("只有带货作品可以绑定商品"));
  }
  return state.db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto tx, database::Transaction::begin(c));
    QN_TRY(bool exists, product_exists(c, *product_id));
    if (!exists) return fail(product_not_found(*product_id));
    QN_TRY(bool changed, set_project_product_row(c, project_id, product_id));
    if (!changed) return fail(work_missing(project_id));
    QN_CHECK(execute_bound(c,
                           "UPDATE storyboard_shot SET point_id = NULL, updated_at = datetime('now', 'localtime') "
                           "WHERE project_id = ?1 AND deleted_at IS NULL AND point_id IS NOT NULL "
                           "AND point_id NOT IN (SELECT id FROM product_point WHERE product_id = ?2)",
                           project_id, *product_id));
    return tx.commit();
  });
}

Result<bool> set_project_product(AppState& state, std::int64_t project_id, std::optional<std::int64_t> product_id) {
  return state.db.with_lock([&](database::Connection& c) -> Result<bool> {
    if (product_id) {
      QN_TRY(bool exists, product_exists(c, *product_id));
      if (!exists) return fail(AppError::not_found(product_not_found_text(*product_id)));
    }
    return set_project_product_row(c, project_id, product_id);
  });
}

Result<bool> set_project_product_row(database::Connection& connection, std::int64_t project_id,
                                     std::optional<std::int64_t> product_id) {
  return database::update_live_column(connection, {"project", "product_id"}, project_id, product_id);
}

}  // namespace quarnelle
