#pragma once
// A headless app in a temporary data directory, driven through its commands,
// with small helpers to make works and chapters and to look at the tables.

#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/headless_app.h"

namespace quarnelle::testing {

using ojson = nlohmann::ordered_json;

class WorkTest : public ::testing::Test {
 protected:
  WorkTest() = default;
  // A set-up with its own options (a manual clock, for stamps in file names).
  explicit WorkTest(SetupOptions options) : app(std::move(options)) {}

  // The command's result; fails the test when the command does not succeed.
  ojson ok(std::string_view command, const ojson& args = ojson::object()) const;
  CommandReply call(std::string_view command, const ojson& args = ojson::object()) const {
    return app.invoke(command, args);
  }
  // A failed body with this code and message.
  static void expect_error(const CommandReply& reply, std::string_view code, std::string_view message);

  std::int64_t new_work(std::string_view title) const;
  std::int64_t new_chapter(std::int64_t project_id, std::string_view title, std::string_view content = "") const;

  // An enabled provider of `kind` ("image", "chat", ...) with its key; the id.
  std::int64_t new_provider(std::string_view kind, std::string_view endpoint, std::string_view model = "model-1",
                            std::string_view key = "sk-test") const;

  // Runs SQL directly on the application's connection.
  void exec(std::string_view sql) const;
  std::int64_t count(std::string_view sql) const;
  std::string text(std::string_view sql) const;

  TestApp app;
};

}  // namespace quarnelle::testing
