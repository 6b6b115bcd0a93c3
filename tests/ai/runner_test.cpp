// The generation runner and JSON answers against the fake vendor: attempts,
// retryable classes, the circuit breaker, cancellation, fence stripping and
// the one repair round.
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "ai/ai_fixture.h"
#include "brenlow/retry/circuit_breaker.h"
#include "services/ai/generation_runner.h"
#include "services/ai/json_answer.h"
#include "shared/command_error.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;
using namespace std::chrono_literals;

const ChatMessages kMessages = {make_system_message("系统"), make_user_message("你好")};

struct Attempt {
  bool ok;
  std::uint32_t index;
};

class RunnerTest : public AiTest {
 protected:
  Result<std::optional<std::string>> run(CancelFlagView cancel = nullptr, std::uint32_t attempts = 2) {
    return run_generation_task(*clock, {0.5f, 100}, vendor_config(), kMessages, record, cancel, attempts);
  }
  std::vector<Attempt> attempts;
  AttemptCallback record = [this](const ChatMessages&, const Result<std::string>& outcome, std::uint32_t index) {
    attempts.push_back({outcome.has_value(), index});
  };
};

TEST_F(RunnerTest, RetryableFailureWaitsTheBackOffThenTriesAgain) {
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));
  vendor.enqueue(chat_answer("第二次"));
  LogCapture log("quarnelle_lib::services::ai");
  auto future = std::async(std::launch::async, [&] { return run(); });
  clock->wait_for_sleepers(1);
  clock->advance(999ms);  // the first back-off lasts 1000 to 2000 ms
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout);
  clock->advance(1001ms);
  auto answer = future.get();
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->value(), "第二次");
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_FALSE(attempts[0].ok);
  EXPECT_EQ(attempts[1].index, 1u);
  EXPECT_EQ(vendor.request_count(), 2u);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("整章生成第 1 次失败（供应商服务端错误（HTTP 503）: "))
      << log.messages()[0];
  EXPECT_TRUE(log.messages()[0].ends_with("ms 后重试")) << log.messages()[0];
}

TEST_F(RunnerTest, FailureClassesDecideRetriesAndCircuitCounts) {
  struct Case {
    int status;
    std::size_t requests;
    std::uint32_t circuit_failures;
    const char* code;
  };
  const Case cases[] = {
      {401, 1, 0, "PROVIDER_CLIENT_ERROR"},  // not retried, not counted
      {400, 1, 0, "PROVIDER_CLIENT_ERROR"},
      {429, 2, 2, "PROVIDER_RATE_LIMITED"},  // retried once, both counted
      {500, 2, 2, "PROVIDER_SERVER_ERROR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    brenlow::circuit_record_success();
    vendor.clear_requests();
    for (std::size_t i = 0; i < c.requests; ++i)
      vendor.enqueue(ScriptedAnswer::json(c.status, openai_error_body("no")));
    auto answer = run_advancing([&] { return run(); });
    ASSERT_FALSE(answer);
    EXPECT_EQ(to_command_error(answer.error()).code, c.code);
    EXPECT_EQ(vendor.request_count(), c.requests);
    EXPECT_EQ(brenlow::global_circuit_breaker().consecutive_failures(), c.circuit_failures);
  }
}

TEST_F(RunnerTest, OpenCircuitFailsBeforeAnyAttempt) {
  for (int i = 0; i < 5; ++i) brenlow::circuit_record_failure();
  auto answer = run();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试");
  EXPECT_TRUE(attempts.empty());
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(RunnerTest, ZeroAttemptsCountAsOne) {
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));
  auto answer = run(nullptr, 0);
  ASSERT_FALSE(answer);
  EXPECT_EQ(vendor.request_count(), 1u);
}

TEST_F(RunnerTest, CancelBeforeDuringTheWaitAndAfterAnAttempt) {
  std::atomic<bool> cancel{true};
  auto before = run(&cancel);
  ASSERT_TRUE(before);
  EXPECT_FALSE(*before);
  EXPECT_EQ(vendor.request_count(), 0u);

  // During the back-off: the run ends without a second request.
  cancel = false;
  vendor.enqueue(ScriptedAnswer::json(503, openai_error_body("busy")));
  auto waiting = std::async(std::launch::async, [&] { return run(&cancel); });
  clock->wait_for_sleepers(1);
  cancel = true;
  auto during = waiting.get();
  ASSERT_TRUE(during);
  EXPECT_FALSE(*during);
  EXPECT_EQ(vendor.request_count(), 1u);

  // Set while the request is on the wire: the request is given up without
  // its answer (held here until the run is over), and says nothing of the
  // vendor to the circuit count.
  cancel = false;
  vendor.clear_requests();
  brenlow::circuit_record_failure();
  const auto failures_before = brenlow::global_circuit_breaker().consecutive_failures();
  vendor.enqueue(chat_answer("迟到的答案").hold_before_head());
  auto running = std::async(std::launch::async, [&] { return run(&cancel); });
  while (vendor.request_count() == 0) std::this_thread::sleep_for(1ms);
  cancel = true;
  auto after = running.get();
  vendor.release_holds();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  EXPECT_EQ(attempts.back().ok, false);
  EXPECT_EQ(vendor.request_count(), 1u);
  EXPECT_EQ(brenlow::global_circuit_breaker().consecutive_failures(), failures_before);
  brenlow::circuit_record_success();
}

TEST(JsonFences, StripsFencesAndWordsAroundTheValue) {
  struct Case {
    const char* answer;
    JsonShape shape;
    const char* cleaned;
  };
  const Case cases[] = {
      {"```json\n{\"a\":1}\n```", JsonShape::Object, "{\"a\":1}"},
      {"```\n[1, 2]\n```", JsonShape::Array, "[1, 2]"},
      {"好的，结果如下：[1, [2]] 希望有帮助", JsonShape::Array, "[1, [2]]"},
      {"```JSON\n{\"a\":1}\n```", JsonShape::Object, "{\"a\":1}"},  // upper case: the letters go with step 4
      {"  没有括号  ", JsonShape::Object, "没有括号"},
      {"结尾 ] 在开头 [ 之前", JsonShape::Array, "结尾 ] 在开头 [ 之前"},
      {"{\"a\":[1]}", JsonShape::Array, "[1]"},
      {"", JsonShape::Array, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_json_fences(c.answer, c.shape), c.cleaned) << c.answer;
}

TEST(JsonFences, ParsesOnlyArraysAndKeepsTheLastOfARepeatedKey) {
  auto values = parse_json_array(R"([{"a":1,"a":2}, "x"])");
  ASSERT_TRUE(values) << values.error().text;
  EXPECT_EQ((*values)[0].dump(), R"({"a":2})");
  EXPECT_FALSE(parse_json_array(R"({"a":1})"));
  EXPECT_FALSE(parse_json_array("[1] trailing"));
  EXPECT_FALSE(parse_json_array(""));
}

class RepairTest : public AiTest {
 protected:
  Result<std::optional<std::vector<ojson>>> request(JsonShape shape = JsonShape::Array) {
    return run_advancing([&] {
      return request_json_with_repair(
          *clock, vendor_config(), kMessages, {"测试任务", 0.6f, shape, nullptr},
          [this](bool repair, const ChatMessages&, const Result<std::string>&, std::uint32_t attempt) {
            calls.push_back({repair, attempt});
          });
    });
  }
  std::vector<std::pair<bool, std::uint32_t>> calls;
};

TEST_F(RepairTest, AnswerReadableOnlyAfterTheRepairRequest) {
  vendor.enqueue(chat_answer("抱歉，我不会输出 JSON"));
  vendor.enqueue(chat_answer("```json\n[1, 2]\n```"));
  LogCapture log("quarnelle_lib::services::ai");
  auto values = request();
  ASSERT_TRUE(values && *values) << (values ? "cancelled" : values.error().text);
  EXPECT_EQ(ojson(**values).dump(), "[1,2]");
  EXPECT_EQ(calls, (std::vector<std::pair<bool, std::uint32_t>>{{false, 0}, {true, 0}}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"测试任务 JSON 解析失败，发起一次修复重试"});

  auto requests = vendor.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].json()["temperature"].dump(), "0.6");
  auto repair = requests[1].json();
  EXPECT_EQ(repair["temperature"].dump(), "0.2");
  EXPECT_FALSE(repair.contains("max_tokens"));
  ASSERT_EQ(repair["messages"].size(), 4u);
  EXPECT_EQ(repair["messages"][2].dump(), R"({"role":"assistant","content":"抱歉，我不会输出 JSON"})");
  EXPECT_EQ(
      repair["messages"][3]["content"],
      "你上面的输出不是合法的 JSON数组，无法被程序解析。请严格只重新输出合法的 JSON数组，不要任何解释、前后缀文字或 Markdown 代码围栏。");
}

TEST_F(RepairTest, EmptyAnswerAndAStillUnreadableRepairFail) {
  vendor.enqueue(ScriptedAnswer::json(200, {{"choices", ojson::array()}}));  // no choices: empty text
  vendor.enqueue(chat_answer(std::string(150, 'x') + std::string(100, 'y')));
  auto values = request(JsonShape::Object);
  ASSERT_FALSE(values);
  EXPECT_EQ(values.error().kind, AppErrorKind::Custom);
  const std::string& message = values.error().text;
  EXPECT_TRUE(message.starts_with("测试任务解析失败（已修复重试）: ")) << message;
  EXPECT_TRUE(message.ends_with("；模型原文: " + std::string(150, 'x') + std::string(50, 'y') + "…")) << message;
  EXPECT_EQ(
      vendor.requests()[1].json()["messages"][3]["content"],
      "你上面的输出不是合法的 JSON对象，无法被程序解析。请严格只重新输出合法的 JSON对象，不要任何解释、前后缀文字或 Markdown 代码围栏。");
}

TEST_F(RepairTest, ProviderFailureOfTheRepairRequestIsReturned) {
  vendor.enqueue(chat_answer("不是 JSON"));
  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("bad key")));
  auto values = request();
  ASSERT_FALSE(values);
  EXPECT_EQ(to_command_error(values.error()).code, "PROVIDER_CLIENT_ERROR");
  EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
