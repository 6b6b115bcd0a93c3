#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "app/gui/command_bridge.h"
#include "support/headless_app.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

struct Answer {
  bool ok = false;
  Json value;
};

// Waits until the command worker has run everything posted to it so far: it
// runs in order, so a task posted now runs last.
void wait_for_command_worker(gui::GuiApp& app) {
  std::promise<void> reached;
  ASSERT_TRUE(app.command_worker.post([&reached] { reached.set_value(); }));
  reached.get_future().wait();
}

// The page's calls reach the bridge while the set-up still runs on its own
// thread: none may run before the database is open, none may be lost, and
// they run in the order the page made them.
TEST(CommandBridge, CallsBeforeTheSetUpWaitForItAndRunInOrder) {
  gui::GuiApp app;
  auto handler = gui::make_command_handler(app);
  std::vector<Answer> answers(3);
  auto call = [&](std::size_t slot, std::string name, Json args) {
    ferrowick::shell::CommandCall command;
    command.name = name;
    command.args = std::move(args);
    command.reply = ferrowick::shell::CallReply(name, [&answers, slot](bool ok, Json value) {
      answers[slot] = {ok, std::move(value)};
    });
    return handler(std::move(command));
  };
  EXPECT_TRUE(call(0, "set_config", {{"key", "film_fit_mode"}, {"value", "blur"}}));
  EXPECT_TRUE(call(1, "get_config", {{"key", "film_fit_mode"}}));
  EXPECT_TRUE(call(2, "no_such_command", Json::object()));
  for (const auto& answer : answers) EXPECT_TRUE(answer.value.is_null()) << answer.value.dump();
  ASSERT_EQ(app.calls_before_setup.size(), 3u);

  testing::TestApp core;
  app.state = std::shared_ptr<AppState>(std::shared_ptr<AppState>(), &core.state());
  app.handle = core.handle();
  gui::run_calls_held_for_setup(app);
  wait_for_command_worker(app);

  EXPECT_TRUE(app.calls_before_setup.empty());
  EXPECT_TRUE(answers[0].ok) << answers[0].value.dump();
  EXPECT_TRUE(answers[1].ok);
  EXPECT_EQ(answers[1].value, Json("blur"));  // after the set_config made before it
  EXPECT_FALSE(answers[2].ok);
  EXPECT_NE(answers[2].value.dump().find("not found"), std::string::npos) << answers[2].value.dump();

  // Once set up, a call is handed to the command worker at once and answered
  // from there: the handler returns while the worker is still busy (the main
  // loop goes on), and the answers keep the order of the calls.
  answers.assign(3, {});
  std::promise<void> release;
  ASSERT_TRUE(app.command_worker.post([held = release.get_future()]() mutable { held.wait(); }));
  EXPECT_TRUE(call(0, "set_config", {{"key", "film_fit_mode"}, {"value", "crop"}}));
  EXPECT_TRUE(call(1, "get_config", {{"key", "film_fit_mode"}}));
  EXPECT_FALSE(call(2, "no_such_command", Json::object()));
  EXPECT_TRUE(app.calls_before_setup.empty());
  for (const auto& answer : answers) EXPECT_TRUE(!answer.ok && answer.value.is_null()) << answer.value.dump();
  release.set_value();
  wait_for_command_worker(app);
  EXPECT_TRUE(answers[0].ok) << answers[0].value.dump();
  EXPECT_EQ(answers[1].value, Json("crop"));
  EXPECT_FALSE(answers[2].ok);
  EXPECT_NE(answers[2].value.dump().find("not found"), std::string::npos) << answers[2].value.dump();
  app.command_worker.finish();  // before the set-up its calls use ends
  app.handle.reset();
  app.state.reset();
}

}  // namespace
}  // namespace quarnelle
