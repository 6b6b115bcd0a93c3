#pragma once
// Test helper: the rows of a query as text, one string per row with the
// columns joined by "|" (null written as NULL), for compact expectations.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "database/statement.h"

namespace quarnelle::database::test {

inline std::vector<std::string> rows_as_text(Connection& connection, std::string_view sql) {
  std::vector<std::string> rows;
  auto statement = connection.prepare(sql);
  EXPECT_TRUE(statement) << sql << ": " << statement.error().text;
  if (!statement) return rows;
  while (true) {
    auto has_row = statement->step();
    EXPECT_TRUE(has_row) << sql;
    if (!has_row || !*has_row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += '|';
      line += statement->column_is_null(i) ? std::string("NULL") : statement->column_text(i);
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

inline std::string single_value(Connection& connection, std::string_view sql) {
  auto rows = rows_as_text(connection, sql);
  return rows.empty() ? std::string("<no row>") : rows.front();
}

}  // namespace quarnelle::database::test
