#include "services/products/product_exists.h"

#include "database/row_reader.h"
#include "database/statement.h"

namespace quarnelle {

Result<bool> product_exists(database::Connection& connection, std::int64_t product_id) {
  QN_TRY(auto st, connection.prepare("SELECT COUNT(*) FROM product WHERE id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(st.bind(1, product_id));
  QN_CHECK(st.step());
  QN_TRY(std::int64_t count, database::single_column<std::int64_t>(st.row()));
  return count > 0;
}

}  // namespace quarnelle
