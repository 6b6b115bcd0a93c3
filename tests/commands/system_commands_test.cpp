#include <gtest/gtest.h>

#include "support/headless_app.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;
using testing::TestApp;

TEST(Greet, AnswersTheGreetingAndRefusesOnlyAnEmptyName) {
  TestApp app;
  auto hello = app.invoke("greet", {{"name", "林舟"}});
  ASSERT_EQ(hello.kind, CommandReplyKind::ok);
  EXPECT_TRUE(hello.value.get<std::string>().starts_with("Hello, 林舟! ")) << hello.value;

  // A blank is a name: not trimmed.
  EXPECT_TRUE(app.invoke("greet", {{"name", " "}}).value.get<std::string>().starts_with("Hello,  ! "));

  auto empty = app.invoke("greet", {{"name", ""}});
  EXPECT_EQ(empty.kind, CommandReplyKind::error);
  EXPECT_EQ(empty.value.dump(), R"({"code":"INVALID_INPUT","message":"名称不能为空"})");

  auto missing = app.invoke("greet", Json::object());
  EXPECT_EQ(missing.kind, CommandReplyKind::argument_error);
  EXPECT_EQ(missing.value, Json("invalid args `name` for command `greet`: command greet missing required key name"));
}

TEST(GetSystemInfo, AnswersThePlatformVersionAndDataDirectoryInOrder) {
  TestApp app;
  auto info = app.invoke("get_system_info", {{"ignored", true}});
  ASSERT_EQ(info.kind, CommandReplyKind::ok);
  Json expected = {{"os", "linux"},
                   {"arch", "x86_64"},
                   {"app_version", "1.2.0"},
                   {"data_dir", app.data_dir().string()}};
  EXPECT_EQ(info.value.dump(), expected.dump());
}

}  // namespace
}  // namespace quarnelle
