#include "database/readable_rows.h"

#include <string>

#include "shared/logging.h"

namespace quarnelle::database {

void log_unreadable_row(std::string_view table, const Statement& statement, const AppError& error) {
  const std::optional<int> id_column = statement.column_index("id");
  const std::string id = id_column ? statement.column_text(*id_column) : std::string("?");
  module_logger("quarnelle_lib")
      ->warn("{} 表 id {} 的一行有读不出的值，列表里先不显示它（数据未改动）: {}", table, id, error.text);
}

}  // namespace quarnelle::database
