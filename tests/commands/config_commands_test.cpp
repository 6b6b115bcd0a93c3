/*
 * Runs the config commands by name through a TestApp and compares their replies with exact values
 * or exact error text. Two fixture helpers do the invoking: one expects success and returns the
 * value, the other expects a command error and returns it as dumped JSON. Several tests rely on
 * settings that a new app already holds, such as theme set to light, so changing those starting
 * values changes the expected results here.
 */
#include <gtest/gtest.h>

#include "support/headless_app.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;
using testing::TestApp;

class ConfigCommands : public ::testing::Test {
 protected:
  TestApp app;

  // The kind check is not fatal, so the value is returned even when the call failed, and a
  // caller's own comparison then reports a second failure.
  Json ok(std::string_view name, const Json& args) {
    auto reply = app.invoke(name, args);
    EXPECT_EQ(reply.kind, CommandReplyKind::ok) << name << " " << args.dump() << " -> " << reply.value.dump();
    return reply.value;
  }
  // Accepts only the kind `error`; a decoding failure has the kind `argument_error` and would fail
  // here. Returning the dumped text makes comparisons cover member order as well as content.
  std::string error(std::string_view name, const Json& args) {
    auto reply = app.invoke(name, args);
    EXPECT_EQ(reply.kind, CommandReplyKind::error) << name << " " << args.dump();
    return reply.value.dump();
  }
};

// The value keeps its capital and trailing blank. After a delete, both get and a second delete
// answer NOT_FOUND, and setting the key again makes it readable with the new value.
TEST_F(ConfigCommands, SetGetDeleteAndRevive) {
  EXPECT_EQ(ok("set_config", {{"key", "film_fit_mode"}, {"value", "Crop "}}), Json());
  EXPECT_EQ(ok("get_config", {{"key", "film_fit_mode"}}), Json("Crop "));
  EXPECT_EQ(ok("delete_config", {{"key", "film_fit_mode"}}), Json());

  const char* not_found = R"({"code":"NOT_FOUND","message":"未找到: 配置项 'film_fit_mode' 不存在"})";
  EXPECT_EQ(error("get_config", {{"key", "film_fit_mode"}}), not_found);
  EXPECT_EQ(error("delete_config", {{"key", "film_fit_mode"}}), not_found);

  EXPECT_EQ(ok("set_config", {{"key", "film_fit_mode"}, {"value", "blur"}}), Json());
  EXPECT_EQ(ok("get_config", {{"key", "film_fit_mode"}}), Json("blur"));
}

TEST_F(ConfigCommands, KeysAreTakenExactly) {
  // One blank is a key; only the empty key is refused.
  EXPECT_EQ(ok("set_config", {{"key", " "}, {"value", "blank key"}}), Json());
  EXPECT_EQ(ok("get_config", {{"key", " "}}), Json("blank key"));
  EXPECT_EQ(error("set_config", {{"key", ""}, {"value", "x"}}),
            R"({"code":"INVALID_INPUT","message":"参数无效: 配置键不能为空"})");
  // Case matters; an empty value is stored as it is.
  EXPECT_EQ(ok("set_config", {{"key", "Theme"}, {"value", ""}}), Json());
  EXPECT_EQ(ok("get_config", {{"key", "Theme"}}), Json(""));
  // Not written by this test: theme has its starting value, untouched by the write to Theme.
  EXPECT_EQ(ok("get_config", {{"key", "theme"}}), Json("light"));
  EXPECT_EQ(error("get_config", {{"key", "never_written"}}),
            R"({"code":"NOT_FOUND","message":"未找到: 配置项 'never_written' 不存在"})");
}

// Only b, B, 中文 and gone are written here; language, theme and sidebar_collapsed exist from the
// start. Order follows the UTF-8 bytes: "B" (0x42) comes before "b" (0x62), and 中文, which starts
// with 0xE4, comes after the ASCII keys.
TEST_F(ConfigCommands, GetAllListsLiveKeysInByteOrder) {
  ok("set_config", {{"key", "b"}, {"value", "2"}});
  ok("set_config", {{"key", "B"}, {"value", "1"}});
  ok("set_config", {{"key", "中文"}, {"value", "3"}});
  ok("set_config", {{"key", "gone"}, {"value", "x"}});
  ok("delete_config", {{"key", "gone"}});
  ok("delete_config", {{"key", "sidebar_collapsed"}});

  Json expected = Json::array({{{"key", "B"}, {"value", "1"}},
                               {{"key", "b"}, {"value", "2"}},
                               {{"key", "language"}, {"value", "zh-CN"}},
                               {{"key", "theme"}, {"value", "light"}},
                               {{"key", "中文"}, {"value", "3"}}});
  EXPECT_EQ(ok("get_all_config", Json::object()).dump(), expected.dump());
  // It reads nothing from the arguments, so whatever they hold it runs.
  EXPECT_EQ(ok("get_all_config", Json::array({1, 2})).dump(), expected.dump());
  EXPECT_EQ(ok("get_all_config", {{"key", nullptr}}).dump(), expected.dump());
}

// Calls invoke directly because the error helper expects another kind. Reading theme afterwards
// shows that the refused write left it at light.
TEST_F(ConfigCommands, ArgumentErrorsChangeNothing) {
  auto reply = app.invoke("set_config", {{"key", "theme"}, {"value", 1}});
  EXPECT_EQ(reply.kind, CommandReplyKind::argument_error);
  EXPECT_EQ(reply.value, Json("invalid args `value` for command `set_config`: invalid type: integer `1`, expected a string"));
  EXPECT_EQ(ok("get_config", {{"key", "theme"}}), Json("light"));
}

// The exception passes out of with_lock to the caller, so it has to be caught here before the
// commands can be tried.
TEST_F(ConfigCommands, APoisonedDatabaseLockAnswersInternal) {
  // A holder that failed inside leaves the lock poisoned for the process.
  try {
    (void)app.state().db.with_lock([](database::Connection&) -> Status { throw std::runtime_error("failed inside"); });
  } catch (const std::runtime_error&) {
  }
  const char* poisoned = R"({"code":"INTERNAL","message":"poisoned lock: another task failed inside"})";
  // These arguments are well formed and theme exists from the start, so the INTERNAL answer comes
  // from the lock. Reads are refused just like writes.
  for (auto [name, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"get_all_config", Json::object()},
           {"get_config", {{"key", "theme"}}},
           {"set_config", {{"key", "theme"}, {"value", "dark"}}},
           {"delete_config", {{"key", "theme"}}},
       }) {
    EXPECT_EQ(error(name, args), poisoned) << name;
  }
}

}  // namespace
}  // namespace quarnelle
