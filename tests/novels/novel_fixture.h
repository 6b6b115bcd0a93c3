#pragma once
// A headless app in a temporary data directory plus a folder for the files a
// test imports or exports, and small helpers to look at the database.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/statement.h"
#include "shared/atomic_file.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {

class NovelTest : public ::testing::Test {
 protected:
  using Json = nlohmann::ordered_json;

  // Writes `bytes` to `relative` under the files folder (folders created).
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) {
    const auto path = files / relative;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(write_file_atomically(path, bytes).has_value()) << path;
    return path;
  }

  // The single integer a query answers.
  std::int64_t query_int(std::string_view sql) {
    auto value = app.state().db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
      QN_TRY(database::Statement statement, c.prepare(sql));
      QN_TRY(const bool has_row, statement.step());
      if (!has_row) return fail(AppError::database("no row"));
      return statement.column_int64(0);
    });
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or(-1);
  }

  void execute(std::string_view sql) {
    auto done = app.state().db.with_lock([&](database::Connection& c) { return c.exec_batch(sql); });
    ASSERT_TRUE(done.has_value()) << sql;
  }

  TestApp app;
  TempDir files{"quarnelle-novel-files"};
};

}  // namespace quarnelle::testing
