#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "commands/command_registry.h"
#include "commands/dispatch.h"
#include "support/headless_app.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;
using testing::TestApp;

TEST(CommandTable, HoldsUniqueNamesAndEveryRegisteredBodyHasARowOfItsOwn) {
  auto table = command_table();
  ASSERT_FALSE(table.empty());
  std::set<std::string_view> names;
  std::size_t synchronous = 0;
  std::size_t registered = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& spec = table[i];
    EXPECT_TRUE(names.insert(spec.name).second) << "duplicate " << spec.name;
    EXPECT_EQ(find_command_position(spec.name), i) << spec.name;
    if (spec.mode == CommandMode::sync) ++synchronous;
    if (command_registry().body_at(i) != nullptr) ++registered;
  }
  // Both modes are in use; the rows' own modes are what the page's catalogue
  // is checked against.
  EXPECT_GT(synchronous, 0u);
  EXPECT_LT(synchronous, table.size());
  // Every group's registration names a row of the table, and no row twice.
  EXPECT_TRUE(command_registry().problems().empty()) << command_registry().problems().front();
  EXPECT_GT(registered, 0u);
  // The ends and a place where the list is not grouped by subsystem.
  EXPECT_EQ(table.front().name, "greet");
  EXPECT_EQ(table[138].name, "preview_shot_video");
  EXPECT_EQ(table.back().name, "discover_mcp_targets");
}

TEST(CommandTable, TheRegistryRefusesANameOutsideTheTableATwiceBoundNameAndAnEmptyBody) {
  auto body = bind_command([] { return 1; });
  CommandRegistry registry;
  registry.add("greet", body);
  struct Case {
    const char* name;
    CommandHandler handler;
    const char* problem;
  };
  const Case cases[] = {
      {"greet", body, "command greet is registered twice"},
      {"no_such_command", body, "command no_such_command is not in the command table"},
      {"Greet", body, "command Greet is not in the command table"},
      {"get_config", CommandHandler(), "command get_config is registered without a body"},
  };
  for (const auto& c : cases) registry.add(c.name, c.handler);
  ASSERT_EQ(registry.problems().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(registry.problems()[i], cases[i].problem);
  // The first binding stays; the refused ones bind nothing.
  EXPECT_NE(registry.body_at(*find_command_position("greet")), nullptr);
  EXPECT_EQ(registry.body_at(*find_command_position("get_config")), nullptr);
}

TEST(Dispatch, NamesThatAreNotExactlyInTheTableAreNotFound) {
  TestApp app;
  for (std::string name : {"Greet", " greet", "greet ", "gree", "greet\n", "no_such_command", ""}) {
    auto reply = app.invoke(name, {{"name", "x"}});
    EXPECT_EQ(reply.kind, CommandReplyKind::error) << name;
    EXPECT_EQ(reply.value, Json("Command " + name + " not found")) << name;
  }
}

TEST(Dispatch, ACommandWhoseBodyIsNotBuiltAnswersLikeAnUnknownName) {
  TestApp app;
  // Every row without a registered body, synchronous and asynchronous alike.
  std::size_t pending = 0;
  auto table = command_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& spec = table[i];
    if (command_registry().body_at(i) != nullptr) continue;
    ++pending;
    std::string name(spec.name);
    auto reply = app.invoke(name, Json::object());
    EXPECT_EQ(reply.kind, CommandReplyKind::error) << name;
    EXPECT_EQ(reply.value, Json("Command " + name + " not found")) << name;
  }
  if (pending == 0) GTEST_SKIP() << "every command is built";
}

TEST(Dispatch, DispatchAnswersAnUnknownNameOnceAndReturnsFalse) {
  TestApp app;
  int answers = 0;
  CommandCall call{"nope", Json::object(), false, [&](CommandReply reply) {
                     ++answers;
                     EXPECT_EQ(reply.value, Json("Command nope not found"));
                   }};
  EXPECT_FALSE(dispatch_command(app.handle(), app.state(), std::move(call)));
  EXPECT_EQ(answers, 1);
}

// An asynchronous row of the table bound to a test body: the dispatcher
// returns at once, and the call is answered exactly once, from a worker.
class AsyncDispatch : public ::testing::Test {
 protected:
  struct Answers {
    std::mutex mutex;
    std::vector<CommandReply> replies;
    std::vector<std::thread::id> threads;
    std::promise<void> first;
  };

  // Declared before the app, so the bodies outlive every task.
  CommandRegistry registry;
  std::latch release{1};
  std::atomic<int> body_runs{0};
  std::unique_ptr<TestApp> app = std::make_unique<TestApp>();

  void SetUp() override {
    ASSERT_EQ(command_table()[*find_command_position("updater_start_with")].mode, CommandMode::async);
    registry.add("updater_start_with",
                 bind_command(
                     [this](AppHandle&, std::uint64_t source_index, bool restart) -> std::expected<Json, std::string> {
                       ++body_runs;
                       release.wait();
                       if (source_index > 9) return std::unexpected(std::string("没有这个下载源"));
                       return Json{{"sourceIndex", source_index}, {"restart", restart}};
                     },
                     param::handle, param::arg<std::uint64_t>("sourceIndex"), param::arg<bool>("restart")));
  }

  bool dispatch(const Json& args, const std::shared_ptr<Answers>& answers) {
    CommandCall call{"updater_start_with", args, false, [answers](CommandReply reply) {
                       std::lock_guard lock(answers->mutex);
                       answers->replies.push_back(std::move(reply));
                       answers->threads.push_back(std::this_thread::get_id());
                       if (answers->replies.size() == 1) answers->first.set_value();
                     }};
    return dispatch_command_with(registry, app->handle(), app->state(), std::move(call));
  }

  // Stops the runtime: every task has ended afterwards, so what was answered
  // is all that will ever be answered.
  void stop() {
    release.count_down();
    app.reset();
  }
};

TEST_F(AsyncDispatch, ReturnsBeforeTheBodyEndsAndAnswersExactlyOnceFromAWorker) {
  auto answers = std::make_shared<Answers>();
  EXPECT_TRUE(dispatch({{"sourceIndex", 2}, {"restart", true}}, answers));
  {
    std::lock_guard lock(answers->mutex);
    EXPECT_TRUE(answers->replies.empty()) << "the body is still held";
  }
  release.count_down();
  answers->first.get_future().wait();
  stop();
  ASSERT_EQ(answers->replies.size(), 1u);
  EXPECT_EQ(answers->replies[0].kind, CommandReplyKind::ok);
  EXPECT_EQ(answers->replies[0].value, (Json{{"sourceIndex", 2}, {"restart", true}}));
  EXPECT_NE(answers->threads[0], std::this_thread::get_id());
}

TEST_F(AsyncDispatch, ArgumentAndBodyErrorsAreAnsweredFromTheTask) {
  auto missing = std::make_shared<Answers>();
  auto failing = std::make_shared<Answers>();
  EXPECT_TRUE(dispatch({{"restart", false}}, missing));
  EXPECT_TRUE(dispatch({{"sourceIndex", 10}, {"restart", false}}, failing));
  stop();
  ASSERT_EQ(missing->replies.size(), 1u);
  EXPECT_EQ(missing->replies[0].kind, CommandReplyKind::argument_error);
  EXPECT_EQ(missing->replies[0].value, Json("invalid args `sourceIndex` for command `updater_start_with`: "
                                            "command updater_start_with missing required key sourceIndex"));
  ASSERT_EQ(failing->replies.size(), 1u);
  EXPECT_EQ(failing->replies[0].kind, CommandReplyKind::error);
  EXPECT_EQ(failing->replies[0].value, Json("没有这个下载源"));
  EXPECT_EQ(body_runs, 1);
}

TEST_F(AsyncDispatch, ManyCallsOfOneCommandRunAtOnce) {
  constexpr int kCalls = 8;
  std::vector<std::shared_ptr<Answers>> all;
  for (int i = 0; i < kCalls; ++i) {
    all.push_back(std::make_shared<Answers>());
    EXPECT_TRUE(dispatch({{"sourceIndex", i}, {"restart", false}}, all.back()));
  }
  // All bodies are inside at once, held by one latch: none can answer first.
  while (body_runs < kCalls) std::this_thread::yield();
  stop();
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_EQ(all[i]->replies.size(), 1u);
    EXPECT_EQ(all[i]->replies[0].value["sourceIndex"], i);
  }
}

TEST_F(AsyncDispatch, ACallDispatchedWhileTheRuntimeStopsIsStillAnsweredOnce) {
  auto answers = std::make_shared<Answers>();
  auto handle = app->handle();
  AppState& state = app->state();
  std::latch waiting(1);
  release.count_down();
  handle->runtime().spawn([&, handle, answers] {
    waiting.count_down();
    EXPECT_FALSE(handle->runtime().wait_for(std::chrono::hours(24))) << "woken by the stop";
    CommandCall call{
        "updater_start_with", {{"sourceIndex", 1}, {"restart", true}}, false, [answers](CommandReply reply) {
          std::lock_guard lock(answers->mutex);
          answers->replies.push_back(std::move(reply));
        }};
    EXPECT_TRUE(dispatch_command_with(registry, handle, state, std::move(call)));
  });
  waiting.wait();
  app.reset();  // stops the runtime; the call is dispatched during the stop
  ASSERT_EQ(answers->replies.size(), 1u);
  EXPECT_EQ(answers->replies[0].kind, CommandReplyKind::ok);
}

// How a body's outcome becomes the answer.
TEST(ReplyWithResult, FormsOfSuccessAndFailure) {
  EXPECT_EQ(reply_with_result(Result<int>(4)).value, Json(4));
  EXPECT_EQ(reply_with_result(Status()).value, Json());
  auto app_error = reply_with_result(Result<int>(fail(AppError::not_found("配置项 'x' 不存在"))));
  EXPECT_EQ(app_error.kind, CommandReplyKind::error);
  EXPECT_EQ(app_error.value.dump(), R"({"code":"NOT_FOUND","message":"未找到: 配置项 'x' 不存在"})");
  auto text_error = reply_with_result(std::expected<int, std::string>(std::unexpect, "还没有检查到新版本"));
  EXPECT_EQ(text_error.value, Json("还没有检查到新版本"));
  // Text that is not UTF-8 cannot be written; the writer's message is answered.
  auto unwritable = reply_with_result(std::string("\xff\xfe"));
  EXPECT_EQ(unwritable.kind, CommandReplyKind::error);
  ASSERT_TRUE(unwritable.value.is_string());
  EXPECT_NE(unwritable.value.get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(ReplyWithResult, ABodyThatThrowsIsStillAnsweredOnce) {
  TestApp app;
  CommandRegistry registry;
  registry.add("greet", bind_command([](std::string) -> Json { throw std::runtime_error("boom"); },
                                     param::arg<std::string>("name")));
  int answers = 0;
  CommandCall call{"greet", {{"name", "x"}}, false, [&](CommandReply reply) {
                     ++answers;
                     EXPECT_EQ(reply.value.dump(), R"({"code":"INTERNAL","message":"boom"})");
                   }};
  EXPECT_TRUE(dispatch_command_with(registry, app.handle(), app.state(), std::move(call)));
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace quarnelle
