// chat_complete against the fake vendor: what goes on the wire for both
// protocols, how answers are read and how failures are classed.
#include <gtest/gtest.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/chat.h"
#include "brenlow/protocol/provider_errors.h"
#include "shared/command_error.h"
#include "support/fake_vendor.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using namespace std::chrono_literals;
using quarnelle::ProviderErrorKind;

const std::vector<ChatMessage> conversation = {
    {"system", "你是写作助手"}, {"system", "只用中文"}, {"user", "写一句开头"}};

ChatProviderConfig openai_config(const FakeVendor& vendor, std::string model = "gpt-test") {
  return {vendor.url("/v1"), std::move(model), "sk-secret-key", false, build_chat_http_client()};
}

ChatProviderConfig anthropic_config(const FakeVendor& vendor, std::string model = "claude-test") {
  return {vendor.url("/anthropic"), std::move(model), "ant-secret-key", true, build_chat_http_client()};
}

TEST(ChatComplete, OpenAiRequestShape) {
  FakeVendor vendor;
  vendor.set_default_reply("  开头  ");
  auto answer = chat_complete(openai_config(vendor), conversation, 0.7f, 512);
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(*answer, "  开头  ");  // exactly as received
  auto request = vendor.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("authorization"), "Bearer sk-secret-key");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.json_keys(), (std::vector<std::string>{"model", "messages", "stream", "temperature", "max_tokens"}));
  auto body = request.json();
  EXPECT_EQ(body["stream"], false);
  EXPECT_EQ(body["temperature"].dump(), "0.7");
  EXPECT_EQ(body["max_tokens"], 512);
  EXPECT_EQ(body["messages"].size(), 3u);
  EXPECT_EQ(body["messages"][0].dump(), R"({"role":"system","content":"你是写作助手"})");
}

TEST(ChatComplete, AnthropicRequestShape) {
  FakeVendor vendor;
  auto answer = chat_complete(anthropic_config(vendor), conversation, 0.7f, std::nullopt);
  ASSERT_TRUE(answer) << answer.error().text;
  auto request = vendor.last_request();
  EXPECT_EQ(request.path, "/anthropic/v1/messages");
  EXPECT_EQ(request.header("x-api-key"), "ant-secret-key");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_FALSE(request.header("authorization"));
  EXPECT_EQ(request.json_keys(), (std::vector<std::string>{"model", "max_tokens", "messages", "stream", "system"}));
  auto body = request.json();
  EXPECT_EQ(body["max_tokens"], 8192);  // model without preset entry
  EXPECT_EQ(body["system"], "你是写作助手\n\n只用中文");
  EXPECT_EQ(body["messages"].dump(), R"([{"role":"user","content":"写一句开头"}])");
}

TEST(ChatComplete, AnswerShapes) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::json(200, {{"choices", nlohmann::ordered_json::array()}}));
  vendor.enqueue(ScriptedAnswer::json(200, {{"choices", {{{"message", {{"content", nullptr}}}}}}}));
  vendor.enqueue(ScriptedAnswer::json(200, {{"id", "x"}}));
  vendor.enqueue(ScriptedAnswer::text(200, "not json"));
  EXPECT_EQ(chat_complete(openai_config(vendor), conversation, std::nullopt, std::nullopt).value(), "");
  EXPECT_EQ(chat_complete(openai_config(vendor), conversation, std::nullopt, std::nullopt).value(), "");
  for (int i = 0; i < 2; ++i) {
    auto missing = chat_complete(openai_config(vendor), conversation, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().provider_error, ProviderErrorKind::Decode);
    EXPECT_TRUE(missing.error().text.starts_with("响应解析失败: 解析响应失败: "));
    EXPECT_FALSE(missing.error().status);
  }
  vendor.enqueue(ScriptedAnswer::json(
      200, {{"content",
             {{{"type", "thinking"}, {"thinking", "..."}}, {{"type", "text"}, {"text", "Hel"}}, {{"type", "text"}, {"text", "lo"}}}}}));
  EXPECT_EQ(chat_complete(anthropic_config(vendor), conversation, std::nullopt, std::nullopt).value(), "Hello");
}

TEST(ChatComplete, TemperatureRefusalIsResentOnceWithoutTemperature) {
  FakeVendor vendor;
  LogCapture log("quarnelle_lib::services::ai::provider");
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("Unsupported value: 'temperature' does not support 0.3")));
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("still refused: temperature")));
  auto answer = chat_complete(openai_config(vendor, "o-model"), conversation, 0.3f, std::nullopt);
  ASSERT_FALSE(answer);
  auto requests = vendor.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].json().contains("temperature"));
  EXPECT_FALSE(requests[1].json().contains("temperature"));
  // The second answer makes the error.
  EXPECT_EQ(answer.error().status, 400);
  EXPECT_NE(answer.error().text.find("still refused"), std::string::npos);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("模型 o-model 不接受 temperature=Some(0.3)，去掉后重发："));

  // Without a temperature nothing is resent; a context-window refusal is not resent either.
  vendor.clear_requests();
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("temperature invalid")));
  EXPECT_FALSE(chat_complete(openai_config(vendor), conversation, std::nullopt, std::nullopt));
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("temperature ok but maximum context length exceeded")));
  auto overflow = chat_complete(openai_config(vendor), conversation, 0.5f, std::nullopt);
  EXPECT_EQ(vendor.request_count(), 2u);
  ASSERT_FALSE(overflow);
  EXPECT_NE(overflow.error().text.find("上下文超出模型窗口"), std::string::npos);
  EXPECT_NE(overflow.error().text.find("\n原始错误："), std::string::npos);
}

TEST(ChatComplete, StatusClassesLabelsAndRetryability) {
  struct Case {
    int status;
    ProviderErrorKind kind;
    const char* prefix;
    const char* code;
    bool retried;
  };
  const Case cases[] = {
      {429, ProviderErrorKind::RateLimited, "供应商限流（HTTP 429）: ", "PROVIDER_RATE_LIMITED", true},
      {503, ProviderErrorKind::ServerError, "供应商服务端错误（HTTP 503）: ", "PROVIDER_SERVER_ERROR", true},
      {404, ProviderErrorKind::ClientError, "请求被拒绝（HTTP 404）: ", "PROVIDER_CLIENT_ERROR", false},
      {401, ProviderErrorKind::ClientError, "请求被拒绝（HTTP 401）: ", "PROVIDER_CLIENT_ERROR", false},
  };
  FakeVendor vendor;
  for (const auto& c : cases) {
    vendor.enqueue(ScriptedAnswer::json(c.status, openai_error_body("vendor says no")));
    auto openai = chat_complete(openai_config(vendor), conversation, std::nullopt, std::nullopt);
    ASSERT_FALSE(openai);
    EXPECT_EQ(openai.error().provider_error, c.kind);
    EXPECT_EQ(openai.error().status, c.status);
    EXPECT_TRUE(openai.error().text.starts_with(c.prefix)) << openai.error().text;
    // OpenAI style shows the raw body, Anthropic style the vendor's message.
    EXPECT_NE(openai.error().text.find("{\"error\""), std::string::npos);
    EXPECT_EQ(quarnelle::to_command_error(openai.error()).code, c.code);
    EXPECT_EQ(is_retryable_provider_error(openai.error()), c.retried);

    vendor.enqueue(ScriptedAnswer::json(c.status, anthropic_error_body("x", "vendor says no")));
    auto anthropic = chat_complete(anthropic_config(vendor), conversation, std::nullopt, std::nullopt);
    ASSERT_FALSE(anthropic);
    EXPECT_EQ(anthropic.error().text, std::string(c.prefix) + "vendor says no");
  }
}

TEST(ChatComplete, TransportFailuresAreRetryableWithoutStatus) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream({"{"}).hold());
  auto config = openai_config(vendor);
  config.client = HttpClient(HttpClientOptions{2s, kStalledBodyReadTimeout, std::nullopt, {}, 10});
  auto timed_out = chat_complete(config, conversation, std::nullopt, std::nullopt);
  ASSERT_FALSE(timed_out);
  // Head arrived, the body stalled: reading the body failed.
  EXPECT_EQ(timed_out.error().provider_error, ProviderErrorKind::Decode);

  ChatProviderConfig refused{"http://127.0.0.1:1/v1", "m", "k", false, build_chat_http_client()};
  auto network = chat_complete(refused, conversation, std::nullopt, std::nullopt);
  ASSERT_FALSE(network);
  EXPECT_EQ(network.error().provider_error, ProviderErrorKind::Network);
  EXPECT_FALSE(network.error().status);
  EXPECT_TRUE(network.error().text.starts_with("网络错误: 请求失败: ")) << network.error().text;
  EXPECT_TRUE(is_retryable_provider_error(network.error()));
}

TEST(ChatComplete, TimeoutBeforeTheHeadIsTimeoutKind) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::json(200, openai_chat_body("late")).hold_before_head());
  auto config = openai_config(vendor);
  config.client = HttpClient(HttpClientOptions{2s, 300ms, std::nullopt, {}, 10});
  auto answer = chat_complete(config, conversation, std::nullopt, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().provider_error, ProviderErrorKind::Timeout);
  EXPECT_TRUE(answer.error().text.starts_with("请求超时: 请求失败: ")) << answer.error().text;
}

TEST(ChatComplete, AnthropicKeyWithControlBytesFailsAsNetworkWithoutRequest) {
  FakeVendor vendor;
  auto config = anthropic_config(vendor);
  config.api_key = "key\nwith-newline";
  auto answer = chat_complete(config, conversation, std::nullopt, std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().provider_error, ProviderErrorKind::Network);
  EXPECT_EQ(vendor.request_count(), 0u);
  EXPECT_EQ(answer.error().text.find("with-newline"), std::string::npos);
}

TEST(ChatLimits, MaxOutputAndSamplingOverride) {
  ChatProviderConfig groq{"https://api.groq.com/openai/v1", " openai/gpt-oss-120b ", "k", false, {}};
  EXPECT_EQ(resolve_max_output_tokens(groq, 1000), 1000u);
  EXPECT_EQ(resolve_max_output_tokens(groq, 100000), 65536u);
  EXPECT_EQ(resolve_max_output_tokens(groq, std::nullopt), std::nullopt);
  ChatProviderConfig custom{"https://relay.example/v1", "openai/gpt-oss-120b", "k", false, {}};
  EXPECT_EQ(resolve_max_output_tokens(custom, 100000), 100000u);
  ChatProviderConfig claude{"", "claude-opus-5", "k", true, {}};
  EXPECT_EQ(resolve_max_output_tokens(claude, std::nullopt), std::nullopt);  // entry without limits
  ChatProviderConfig glm{"https://open.bigmodel.cn/api/paas/v4", "glm-5", "k", false, {}};
  EXPECT_EQ(resolve_max_output_tokens(glm, 9000), 9000u);  // context window only: no output limit

  EXPECT_EQ(model_sampling_override("vendor/Kimi-K2.5-preview", 0.7f), 1.0f);
  EXPECT_EQ(model_sampling_override("kimi-k3", 0.2f), 1.0f);
  EXPECT_EQ(model_sampling_override("kimi-k2", 0.2f), 0.2f);
  EXPECT_EQ(model_sampling_override("kimi-k3", std::nullopt), std::nullopt);
}

}  // namespace
