#include "database/readable_rows.h"

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "shared/logging.h"

namespace quarnelle::database {

namespace {

std::string row_id(const Statement& statement) {
  const std::optional<int> id_column = statement.column_index("id");
  return id_column ? statement.column_text(*id_column) : std::string("?");
}

}  // namespace

void log_unreadable_row(std::string_view table, const Statement& statement, const AppError& error) {
  const std::string id = row_id(statement);
  module_logger("quarnelle_lib")
      ->warn("{} 表 id {} 的一行有读不出的值，列表里先不显示它（数据未改动）: {}", table, id, error.text);
}

void log_unreadable_values(std::string_view table, const Statement& statement, const std::vector<std::string>& fields) {
  module_logger("quarnelle_lib")
      ->warn("{} 表 id {} 的 {} 读不出来，先显示为未知（数据未改动）", table, row_id(statement),
             fmt::join(fields, ", "));
}

}  // namespace quarnelle::database
