// Connection tests and model listing through the commands, against the fake vendor.
#include <gtest/gtest.h>

#include "brenlow/share/share_string.h"
#include "support/fake_vendor.h"
#include "support/headless_app.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// Runs provider commands in a headless app whose endpoints point at a local fake vendor, then
// checks both the reply and the request the vendor received. An unscripted vendor answers with
// success, and a failure is queued just before the command that should meet it. create() saves a
// provider and returns its id for the commands that work on stored providers. It does not check
// the reply itself: an error object there makes get throw, which fails the test at that point.
std::int64_t create(const TestApp& app, Json input) {
  return app.invoke("create_provider", {{"input", std::move(input)}}).value.get<std::int64_t>();
}

TEST(ProviderChecks, ConfigTestSendsOnePing) {
  TestApp app;
  FakeVendor vendor;
  auto ok = app.invoke("test_provider_config",
                       {{"endpoint", vendor.url("/v1")}, {"model", "m"}, {"apiKey", "sk-1"}, {"kind", "chat"}});
  ASSERT_TRUE(ok.is_ok()) << ok.value.dump();
  // A passed test has nothing to report, so success is a null value.
  EXPECT_TRUE(ok.value.is_null());
  auto body = vendor.last_request().json();
  // Comparing the dump pins the exact body, key order included: one short message, no streaming
  // and a small token limit keep the check cheap.
  EXPECT_EQ(body.dump(), R"({"model":"m","messages":[{"role":"user","content":"ping"}],"stream":false,"temperature":0.0,"max_tokens":16})");

  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("bad key")));
  auto refused = app.invoke("test_provider_config",
                            {{"endpoint", vendor.url("/v1")}, {"model", "m"}, {"apiKey", "sk-1"}, {"kind", "chat"}});
  EXPECT_EQ(refused.value["code"], "PROVIDER_CLIENT_ERROR");

  struct Case {
    Json args;
    const char* message;
  };
  // The endpoint "e" is not a usable URL, so these messages must come from checks on the fields
  // and not from a failed request. In the last case the model is empty as well, yet the endpoint
  // is what gets reported: for this host its path is checked first, even under the kind "Chat".
  const Case cases[] = {
      {{{"endpoint", " "}, {"model", "m"}, {"apiKey", "k"}, {"kind", "chat"}}, "参数无效: 请先填写 API 端点"},
      {{{"endpoint", "e"}, {"model", "m"}, {"apiKey", " "}, {"kind", "chat"}}, "参数无效: 请先填写 API Key 再测试"},
      {{{"endpoint", "e"}, {"model", ""}, {"apiKey", "k"}, {"kind", "chat"}}, "参数无效: 请先填写模型名"},
      {{{"endpoint", "https://openspeech.bytedance.com/api/v1"}, {"model", ""}, {"apiKey", "k"}, {"kind", "Chat"}},
       "火山语音配音端点应为 https://openspeech.bytedance.com/api/v1/tts"},
  };
  for (const auto& c : cases) EXPECT_EQ(app.invoke("test_provider_config", c.args).value["message"], c.message);
  // With the full path the trailing slash is tolerated and the empty model no longer matters.
  EXPECT_TRUE(app.invoke("test_provider_config", {{"endpoint", "https://openspeech.bytedance.com/api/v1/tts/"},
                                                  {"model", ""}, {"apiKey", "k"}, {"kind", "tts"}})
                  .is_ok());
  // An empty object carries no vendor message, so the text falls back to the status, HTTP 403. The
  // video kind also gets this far without a model name.
  vendor.enqueue(ScriptedAnswer::json(403, Json::object()));
  EXPECT_EQ(app.invoke("test_provider_config", {{"endpoint", vendor.url("/v1/")}, {"model", ""}, {"apiKey", "k"}, {"kind", "video"}})
                .value["message"],
            "连接测试失败：鉴权失败（密钥无效、已过期，或账号 / 地区无权访问）：HTTP 403");
}

TEST(ProviderChecks, StoredProviderTest) {
  TestApp app;
  FakeVendor vendor;
  // The endpoint's path selects the Anthropic form of the request: /v1/messages is appended and
  // the key travels in x-api-key instead of a bearer header. No kind is given, and the provider is
  // tested as a chat one.
  auto chat = create(app, {{"name", "c"}, {"endpoint", vendor.url("/anthropic")}, {"model", "claude"}, {"api_key", "k"}});
  ASSERT_TRUE(app.invoke("test_provider_connection", {{"id", chat}}).is_ok());
  EXPECT_EQ(vendor.last_request().path, "/anthropic/v1/messages");
  EXPECT_EQ(vendor.last_request().header("x-api-key"), "k");

  // A chat provider without a key gets its own error code and a kind field, which the interface
  // can use to find the right settings page. The video provider below gets a plain
  // invalid-parameter message for the same lack.
  auto keyless = create(app, {{"name", "c2"}, {"endpoint", vendor.url("/v1")}, {"model", "m"}});
  EXPECT_EQ(app.invoke("test_provider_connection", {{"id", keyless}}).value.dump(),
            R"({"code":"PROVIDER_NOT_CONFIGURED","message":"聊天供应商尚未配置 API Key，请在 设置 → 聊天 填写","kind":"chat"})");
  // A blank endpoint can be saved and is refused only when tested. This provider has no key
  // either, so the endpoint is checked before the key.
  auto video_no_endpoint = create(app, {{"name", "v"}, {"endpoint", " "}, {"model", "m"}, {"kind", "video"}});
  EXPECT_EQ(app.invoke("test_provider_connection", {{"id", video_no_endpoint}}).value["message"], "参数无效: 该供应商未配置端点");
  auto video_no_key = create(app, {{"name", "v2"}, {"endpoint", vendor.url("/v1")}, {"model", "m"}, {"kind", "video"}});
  EXPECT_EQ(app.invoke("test_provider_connection", {{"id", video_no_key}}).value["message"], "参数无效: 该供应商尚未配置 API Key");
  EXPECT_EQ(app.invoke("test_provider_connection", {{"id", 999}}).value["message"], "未找到: 供应商 '999' 不存在");
}

TEST(ProviderChecks, ShareTest) {
  TestApp app;
  FakeVendor vendor;
  brenlow::ShareProvider record{"s", vendor.url("/v1"), "own-model", "chat", "{}", " sk-share "};
  auto share = brenlow::encode_provider_share(record, std::nullopt).value();
  // The empty endpoint falls back to the one in the share. The form's model is used in place of
  // own-model, and both it and the shared key are trimmed: " m " is sent as m and " sk-share " as
  // sk-share. The unknown protocol x does not stop the test.
  ASSERT_TRUE(app.invoke("test_provider_share", {{"share", share}, {"endpoint", ""}, {"model", " m "}, {"protocol", "x"}}).is_ok());
  auto request = vendor.last_request();
  EXPECT_EQ(request.header("authorization"), "Bearer sk-share");
  EXPECT_EQ(request.json()["model"], "m");
  // Unlike the endpoint, an empty model is not filled in from the share, although the share holds
  // own-model.
  EXPECT_EQ(app.invoke("test_provider_share", {{"share", share}, {"endpoint", ""}, {"model", ""}, {"protocol", ""}})
                .value["message"],
            "参数无效: 请填写模型名再测试");
  record.api_key.reset();
  auto keyless = brenlow::encode_provider_share(record, std::nullopt).value();
  EXPECT_EQ(app.invoke("test_provider_share", {{"share", keyless}, {"endpoint", ""}, {"model", "m"}, {"protocol", ""}})
                .value["message"],
            "参数无效: 分享串不含 API Key，无法测试");
  // The record has had no key since the reset above, but the reply asks for the passphrase: an
  // encrypted share has to be opened before its content can be judged.
  auto sealed = brenlow::encode_provider_share(record, "pw").value();
  EXPECT_EQ(app.invoke("test_provider_share", {{"share", sealed}, {"endpoint", ""}, {"model", "m"}, {"protocol", ""}})
                .value["message"],
            "参数无效: 该分享串已加密，请输入分享口令");
}

TEST(ProviderChecks, FetchModelsOutcome) {
  TestApp app;
  FakeVendor vendor;
  vendor.set_models({"text-embedding-3", "gpt-x", "flux-dev"});
  auto stored = create(app, {{"name", "c"}, {"endpoint", vendor.url("/v1")}, {"model", "m"}, {"api_key", "stored-key"}});
  // The blank key in the form makes the command use the one saved under this id, since the
  // endpoint is the saved one as well.
  auto chat = app.invoke("fetch_provider_models", {{"id", stored}, {"endpoint", vendor.url("/v1")}, {"apiKey", " "},
                                                   {"kind", "chat"}, {"protocol", "openai"}});
  ASSERT_TRUE(chat.is_ok()) << chat.value.dump();
  EXPECT_EQ(chat.value["ok"], true);
  // The vendor offers three models, and the listing keeps those that suit the kind. Chat drops the
  // embedding and the image model, while the image listing below drops only gpt-x.
  EXPECT_EQ(chat.value["models"].dump(), R"(["gpt-x"])");
  EXPECT_TRUE(chat.value["error"].is_null());
  EXPECT_TRUE(chat.value["message"].is_null());
  EXPECT_EQ(vendor.last_request().header("authorization"), "Bearer stored-key");

  // With a null id there is no saved key to fall back on, so the typed one is sent. The protocol
  // is matched without regard to case or outer blanks, as the x-api-key header shows.
  auto image = app.invoke("fetch_provider_models", {{"id", nullptr}, {"endpoint", vendor.url("/v1")}, {"apiKey", "typed"},
                                                    {"kind", "image"}, {"protocol", "Anthropic "}});
  EXPECT_EQ(image.value["models"].dump(), R"(["text-embedding-3","flux-dev"])");
  EXPECT_EQ(vendor.last_request().header("x-api-key"), "typed");

  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("no key")));
  auto refused = app.invoke("fetch_provider_models", {{"endpoint", vendor.url("/v1")}, {"apiKey", ""}, {"kind", "chat"},
                                                      {"protocol", "claude"}});
  // A vendor's refusal is a result of the listing and not a failure of the command: the reply is
  // ok, and its value carries ok false, a code and the vendor's own words.
  ASSERT_TRUE(refused.is_ok());
  EXPECT_EQ(refused.value.dump(),
            R"({"ok":false,"models":[],"latencyMs":0,"error":{"code":"auth_failed","detail":"no key"},)"
            R"("message":"鉴权失败（密钥无效、已过期，或账号 / 地区无权访问）：no key"})");
  // A missing endpoint is found before any request, and the message is that of an invalid
  // parameter.
  EXPECT_EQ(app.invoke("fetch_provider_models", {{"endpoint", ""}, {"apiKey", ""}, {"kind", "chat"}, {"protocol", ""}})
                .value["message"],
            "参数无效: 请先填写 API 端点");
}

// A stored key goes only to its provider's stored endpoint: a listing that
// names the stored provider but another endpoint sends nothing there unless
// the form carries its own key.
TEST(ProviderChecks, AStoredKeyNeverLeavesForAnotherEndpoint) {
  TestApp app;
  FakeVendor home;
  FakeVendor elsewhere;
  auto stored = create(app, {{"name", "c"}, {"endpoint", home.url("/v1")}, {"model", "m"}, {"api_key", "sk-stored-1234"}});
  // Every call names the saved provider, so only the endpoint and the typed key decide which key
  // may be sent.
  auto fetch = [&](const std::string& endpoint, const std::string& key) {
    return app.invoke("fetch_provider_models", {{"id", stored}, {"endpoint", endpoint}, {"apiKey", key},
                                                {"kind", "chat"}, {"protocol", "openai"}});
  };

  // The list covers another server, the same server under another path, and an address with no
  // fake vendor behind it. The second one shows that the whole endpoint is compared and not just
  // the host.
  for (const std::string& endpoint : std::vector<std::string>{elsewhere.url("/v1"), home.url("/v2"), "http://127.0.0.1:1/v1"}) {
    SCOPED_TRACE(endpoint);
    auto refused = fetch(endpoint, " ");
    ASSERT_EQ(refused.kind, CommandReplyKind::error);
    EXPECT_EQ(refused.value["message"], "参数无效: 端点与已保存的不同，请先填写 API Key 再获取模型列表");
  }
  // Both vendors must have seen nothing at all: the refusal comes before a request is made, not
  // after one without a key.
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_TRUE(home.requests().empty());

  // The form's own key may go anywhere; the stored one to its own endpoint
  // (blanks and a trailing slash do not make it another endpoint).
  ASSERT_TRUE(fetch(elsewhere.url("/v1"), "sk-typed").is_ok());
  EXPECT_EQ(elsewhere.last_request().header("authorization"), "Bearer sk-typed");
  ASSERT_TRUE(fetch(" " + home.url("/v1/") + " ", "").is_ok());
  EXPECT_EQ(home.last_request().header("authorization"), "Bearer sk-stored-1234");
  // Looks through all requests to the other server, not just the last, so a stray earlier one
  // carrying the saved key would be caught.
  for (const auto& request : elsewhere.requests())
    EXPECT_NE(request.header("authorization"), "Bearer sk-stored-1234");
}

// A vendor that echoes the key in its error text: the text shown (and kept
// in errors and logs) has the key masked.
TEST(ProviderChecks, VendorTextsEchoingTheKeyShowItMasked) {
  TestApp app;
  FakeVendor vendor;
  const std::string key = "sk-secret-5678";
  vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("Incorrect API key provided: " + key)));
  auto listing = app.invoke("fetch_provider_models", {{"endpoint", vendor.url("/v1")}, {"apiKey", key},
                                                      {"kind", "chat"}, {"protocol", "openai"}});
  ASSERT_TRUE(listing.is_ok());
  EXPECT_EQ(listing.value["error"]["detail"], "Incorrect API key provided: ***");
  // Searches the whole reply, because the vendor's words also go into the message beside the
  // detail.
  EXPECT_EQ(listing.value.dump().find(key), std::string::npos);

  // Here the key stands in the middle of the sentence and the failure takes the other route, as a
  // command error. The words around the key must survive the masking.
  vendor.enqueue(ScriptedAnswer::json(400, openai_error_body("key " + key + " is not allowed")));
  auto ping = app.invoke("test_provider_config",
                         {{"endpoint", vendor.url("/v1")}, {"model", "m"}, {"apiKey", key}, {"kind", "chat"}});
  ASSERT_EQ(ping.kind, CommandReplyKind::error);
  EXPECT_NE(ping.value.dump().find("key *** is not allowed"), std::string::npos) << ping.value.dump();
  EXPECT_EQ(ping.value.dump().find(key), std::string::npos);
}

}  // namespace
