// The model probe and the non-chat endpoint test against the fake vendor.
#include <gtest/gtest.h>

#include "brenlow/client/model_probe.h"
#include "support/fake_vendor.h"

namespace {

using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// Returns a reference into the caller's result, so it lives no longer than that object. Passing a
// temporary is fine when the member is read within the same statement, as most calls below do; a
// reference kept for later lines needs a named result, as with unversioned below.
template <class T>
const T& error_as(const std::expected<ProbeResult, VerifyError>& result) {
  // EXPECT rather than ASSERT, because the ASSERT macros return void and cannot stand in a
  // function that returns a value.
  EXPECT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<T>(result.error())) << format_verify_error(result.error());
  // If the error is another alternative, std::get throws here, after the line above has logged the
  // error text that did arrive.
  return std::get<T>(result.error());
}

TEST(ModelProbe, ListsAndSplitsModels) {
  FakeVendor vendor;
  // The listing mixes the accepted entry shapes, an object with an id and a bare string, with
  // entries to drop: an empty id and the number 7. The padded " gpt-x " and the later "gpt-x" are
  // equal once trimmed, so they give one model.
  vendor.enqueue(ScriptedAnswer::json(
      200, {{"data",
             {{{"id", "text-embedding-3"}}, {{"id", " gpt-x "}}, "whisper-1", {{"id", "gpt-x"}}, {{"id", ""}}, 7,
              {{"id", "big"}, {"top_provider", {{"context_length", 131072}}}, {"max_tokens", "+8192"}},
              {{"id", "zero"}, {"context_length", "0"}, {"max_tokens", "-5"}}}}}));
  auto result = probe_provider_models(vendor.url("/v1"), " sk-key ", ProviderProtocol::OpenAiCompatible);
  ASSERT_TRUE(result) << format_verify_error(result.error());
  // Order follows the listing. "zero" stays selectable although its limits are unusable.
  EXPECT_EQ(result->models, (std::vector<std::string>{"gpt-x", "big", "zero"}));
  EXPECT_EQ(result->other_models, (std::vector<std::string>{"text-embedding-3", "whisper-1"}));
  // One entry, for "big": its context length comes from the nested top_provider object and its
  // output limit from the string "+8192". The values "0" and "-5" of "zero" count as no limit, so
  // that model gets no entry at all.
  ASSERT_EQ(result->model_limits.size(), 1u);
  EXPECT_EQ(result->model_limits[0].context_window, 131072u);
  EXPECT_EQ(result->model_limits[0].max_output, 8192u);
  auto request = vendor.last_request();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/v1/models");
  // The key was passed as " sk-key ", so this also checks that it is trimmed before it goes into
  // the header.
  EXPECT_EQ(request.header("authorization"), "Bearer sk-key");

  // With nothing but embedding models on offer, the split would leave the main list empty. In that
  // case they all go into models and other_models stays empty.
  vendor.set_models({"bge-m3", "text-embedding-3"});
  auto only_embeddings = probe_provider_models(vendor.url("/v1"), "", ProviderProtocol::OpenAiCompatible);
  ASSERT_TRUE(only_embeddings);
  EXPECT_EQ(only_embeddings->models, (std::vector<std::string>{"bge-m3", "text-embedding-3"}));
  EXPECT_TRUE(only_embeddings->other_models.empty());
  EXPECT_FALSE(vendor.last_request().header("authorization"));  // no key, no header
}

TEST(ModelProbe, AnthropicAddsVersionAndHeaders) {
  FakeVendor vendor;
  // The base URL has no path here, yet the request must reach /v1/models: for this protocol the
  // probe adds the version segment itself. The OpenAI-compatible probe further down requests
  // /api/models for /api and merely suggests /api/v1.
  ASSERT_TRUE(probe_provider_models(vendor.url(""), "ant", ProviderProtocol::Anthropic));
  auto request = vendor.last_request();
  EXPECT_EQ(request.path, "/v1/models");
  EXPECT_EQ(request.header("x-api-key"), "ant");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
}

TEST(ModelProbe, Diagnoses) {
  FakeVendor vendor;
  // Three ways to fill detail: the vendor's own message, "HTTP 403" when the body is empty, and a
  // top-level message with its spaces trimmed. Status 401 and 403 give AuthFailed, 500 gives
  // Malformed.
  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("Incorrect API key")));
  EXPECT_EQ(error_as<verify::AuthFailed>(probe_provider_models(vendor.url("/v1"), "k", ProviderProtocol::OpenAiCompatible)).detail,
            "Incorrect API key");
  vendor.enqueue(ScriptedAnswer::text(403, ""));
  EXPECT_EQ(error_as<verify::AuthFailed>(probe_provider_models(vendor.url("/v1"), "k", ProviderProtocol::OpenAiCompatible)).detail,
            "HTTP 403");
  vendor.enqueue(ScriptedAnswer::json(500, {{"message", "  down  "}}));
  EXPECT_EQ(error_as<verify::Malformed>(probe_provider_models(vendor.url("/v1"), "k", ProviderProtocol::OpenAiCompatible)).detail,
            "down");

  // A 404 on a base without a version segment suggests the same base plus /v1. When the base
  // already ends in /v1 there is nothing to suggest, so the field stays empty.
  vendor.enqueue(ScriptedAnswer::text(404, "no"));
  auto unversioned = probe_provider_models(vendor.url("/api"), "k", ProviderProtocol::OpenAiCompatible);
  const auto& missing = error_as<verify::NotFound>(unversioned);
  EXPECT_EQ(missing.requested_url, vendor.url("/api/models"));
  EXPECT_EQ(missing.suggested_url, vendor.url("/api/v1"));
  vendor.enqueue(ScriptedAnswer::text(404, "no"));
  EXPECT_FALSE(error_as<verify::NotFound>(probe_provider_models(vendor.url("/v1"), "k", ProviderProtocol::OpenAiCompatible))
                   .suggested_url);

  // A web page answered with status 200 means different things by base URL: on /app it is reported
  // as NotFound with /app/v1 suggested, on /v1 the probe succeeds with an empty model list.
  vendor.enqueue(ScriptedAnswer::text(200, "<html>console</html>", "text/html"));
  EXPECT_EQ(error_as<verify::NotFound>(probe_provider_models(vendor.url("/app"), "k", ProviderProtocol::OpenAiCompatible))
                .suggested_url,
            vendor.url("/app/v1"));
  vendor.enqueue(ScriptedAnswer::text(200, "<html>console</html>", "text/html"));
  auto versioned = probe_provider_models(vendor.url("/v1"), "k", ProviderProtocol::OpenAiCompatible);
  ASSERT_TRUE(versioned);
  EXPECT_TRUE(versioned->models.empty());

  // A base URL of blanks counts as missing, and the error names the setting to fill in.
  EXPECT_EQ(error_as<verify::MissingExtraField>(probe_provider_models("  ", "k", ProviderProtocol::OpenAiCompatible)).key,
            "base_url");
  // Nothing is expected to listen on port 1, so the connection fails. A loopback address must not
  // raise the hint about a proxy.
  EXPECT_FALSE(error_as<verify::Unreachable>(probe_provider_models("http://127.0.0.1:1/v1", "k", ProviderProtocol::OpenAiCompatible))
                   .proxy_hint);
}

TEST(ModelProbe, VerifyErrorTextsAndJson) {
  EXPECT_EQ(format_verify_error(verify::Unreachable{true}), "无法连接到端点（国内访问该站点可能需要代理）");
  EXPECT_EQ(format_verify_error(verify::ProtocolMismatch{ProviderProtocol::Anthropic}), "密钥要求 Anthropic 协议，当前配置不匹配");
  // The text carries the number of models, 2 here, and not their names.
  EXPECT_EQ(format_verify_error(verify::ModelNotFound{{"a", "b"}}), "端点不认识该模型，它提供了 2 个可选模型");
  // The dumps are compared as strings, so member order is part of the check, and a missing
  // suggestion must appear as null instead of being left out.
  EXPECT_EQ(serialize_verify_error(verify::NotFound{"u", std::nullopt}).dump(),
            R"({"code":"not_found","requested_url":"u","suggested_url":null})");
  EXPECT_EQ(serialize_verify_error(verify::ProtocolMismatch{}).dump(), R"({"code":"protocol_mismatch","expect":"openai_compatible"})");
}

TEST(VerifyEndpoint, SpeechEndpointShapeAndProbeFailures) {
  // Trailing slashes are ignored when the address is compared, and an empty key is accepted.
  EXPECT_TRUE(verify_provider_endpoint("https://openspeech.bytedance.com/api/v1/tts///", ""));
  auto wrong = verify_provider_endpoint("https://openspeech.bytedance.com/api/v1", "k");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "火山语音配音端点应为 https://openspeech.bytedance.com/api/v1/tts");

  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("bad")));
  // The scripted 401 is used up by this call. Its message "bad" ends up behind two prefixes, the
  // connection test's and the authentication error's.
  auto refused = verify_provider_endpoint(vendor.url("/v1/"), " k ");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "连接测试失败：鉴权失败（密钥无效、已过期，或账号 / 地区无权访问）：bad");
  EXPECT_EQ(vendor.last_request().header("authorization"), "Bearer k");
  // With no scripted answer left, the fake vendor falls back to its default reply and the same
  // endpoint now passes.
  EXPECT_TRUE(verify_provider_endpoint(vendor.url("/v1/"), "k"));
}

}  // namespace
