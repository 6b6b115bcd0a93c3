// stream_chat / read_chat_stream against the fake vendor: every way a stream
// can end, and what the handler sees.
#include <gtest/gtest.h>

#include "brenlow/client/transport_error.h"
#include "brenlow/stream/stream_reader.h"
#include "support/fake_vendor.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using namespace std::chrono_literals;
using quarnelle::ProviderErrorKind;

// Shared by the tests in this file, so each request carries the same two messages and the tests
// differ only in config, handler and scripted answer.
const std::vector<ChatMessage> prompt = {{"system", "s"}, {"user", "u"}};

// The fields are filled by position: base URL, model, key, protocol flag, client. The key is the
// plain word "secret", which the masking test below puts into vendor texts, so changing it here
// means changing it there too.
ChatProviderConfig config_for(const FakeVendor& vendor, bool anthropic) {
  return {vendor.url("/v1"), "m", "secret", anthropic, build_chat_http_client()};
}

// Keeps the two views of one call apart: what stream_chat returned, and the text pieces its
// handler was given on the way. A failed call can still have forwarded pieces.
struct Run {
  quarnelle::Result<std::string> result;
  std::vector<std::string> forwarded;
};

Run run(const ChatProviderConfig& config) {
  // The result starts as an empty string only so that the aggregate can be built; the next
  // statement overwrites it.
  Run out{std::string(), {}};
  out.result = stream_chat(config, prompt, 0.5f, std::nullopt, [&](const StreamDelta& d, std::string& collected) {
    // Empty text deltas are not recorded, so the expected lists below name only pieces with
    // content. Each delta, text or not, still goes on to collect_stream_text, which gathers the
    // text and decides whether to go on.
    if (auto* text = std::get_if<delta::Text>(&d); text && !text->text.empty()) out.forwarded.push_back(text->text);
    return collect_stream_text(d, collected);
  });
  return out;
}

TEST(StreamChat, OpenAiStreamSplitAcrossChunksWithCrLf) {
  FakeVendor vendor;
  std::string body;
  for (const auto& c : openai_stream_chunks({"你", "好", "！"})) body += c;
  // CR LF line ends, cut so that CRs end chunks and characters are split.
  std::string crlf;
  // Both branches build a std::string because the conditional needs one common type.
  for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::vector<std::string> pieces;
  // Seven bytes does not divide evenly into the three bytes that each of these Chinese characters
  // takes in UTF-8, so cuts can land inside a character as well as between CR and LF. substr
  // clamps the last piece to what is left.
  for (std::size_t at = 0; at < crlf.size(); at += 7) pieces.push_back(crlf.substr(at, 7));
  vendor.enqueue(ScriptedAnswer::stream(pieces));
  auto outcome = run(config_for(vendor, false));
  ASSERT_TRUE(outcome.result) << outcome.result.error().text;
  EXPECT_EQ(*outcome.result, "你好！");
  auto request = vendor.last_request();
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.json()["stream"], true);
  // Compared as text, so a number such as 0.50000001 would fail. 0.5 has an exact binary form, so
  // passing it as a float adds no stray digits.
  EXPECT_EQ(request.json()["temperature"].dump(), "0.5");
}

TEST(StreamChat, FakeVendorDefaultStreamsCarryWholeCharacters) {
  // The default reply is Chinese; both protocols stream it in three pieces.
  FakeVendor vendor;
  for (bool anthropic : {false, true}) {
    auto outcome = run(config_for(vendor, anthropic));
    ASSERT_TRUE(outcome.result) << anthropic << " " << outcome.result.error().text;
    EXPECT_EQ(*outcome.result, "你好，这是测试回复。");
    // Ten characters come as 3 + 3 + 4. Cutting the 30 bytes into three equal parts of 10 would
    // split a character, so the exact list shows that the cuts follow characters.
    EXPECT_EQ(outcome.forwarded, (std::vector<std::string>{"你好，", "这是测", "试回复。"})) << anthropic;
  }
}

TEST(StreamChat, AnthropicStreamWithByteOrderMark) {
  FakeVendor vendor;
  auto chunks = anthropic_stream_chunks({"Hel", "lo"});
  // The event stream format allows one byte order mark before the first line. It has to be dropped
  // before parsing, or it would become part of the first field name.
  chunks.front() = "\xEF\xBB\xBF" + chunks.front();
  vendor.enqueue(ScriptedAnswer::stream(chunks));
  auto outcome = run(config_for(vendor, true));
  ASSERT_TRUE(outcome.result) << outcome.result.error().text;
  EXPECT_EQ(*outcome.result, "Hello");
  EXPECT_EQ(outcome.forwarded, (std::vector<std::string>{"Hel", "lo"}));
  auto request = vendor.last_request();
  EXPECT_EQ(request.path, "/v1/messages");
  // run passes a temperature of 0.5 for both protocols, so its absence here shows that the
  // Anthropic request leaves it out.
  EXPECT_FALSE(request.json().contains("temperature"));
  EXPECT_EQ(request.json()["stream"], true);
}

TEST(StreamChat, HtmlPageAndJsonBodyAreNoEventStream) {
  FakeVendor vendor;
  // The page is 27 + 300 + 14 = 341 bytes, longer than the 200 that the error quotes. The expected
  // text therefore ends in an ellipsis after the opening tags and 173 of the x characters.
  std::string page = "<!DOCTYPE html><html><body>" + std::string(300, 'x') + "</body></html>";
  vendor.enqueue(ScriptedAnswer::text(200, page, "text/html"));
  auto html = run(config_for(vendor, false));
  ASSERT_FALSE(html.result);
  EXPECT_EQ(html.result.error().provider_error, ProviderErrorKind::Decode);
  EXPECT_EQ(html.result.error().text,
            "响应解析失败: 模型返回的是网页，接口地址的路径可能不对（请求地址 " + vendor.url("/v1/chat/completions") +
                "），响应开头：" + page.substr(0, 200) + "…");

  // A complete and valid chat answer with status 200 is still refused, because the caller asked
  // for a stream.
  vendor.enqueue(ScriptedAnswer::json(200, openai_chat_body("plain")));
  auto json = run(config_for(vendor, false));
  ASSERT_FALSE(json.result);
  EXPECT_NE(json.result.error().text.find("返回的不是事件流（网关可能忽略了流式参数）"), std::string::npos);
}

TEST(StreamChat, CutOffStreamsAreNetworkErrors) {
  FakeVendor vendor;
  // Must exist before the call whose log lines it is to hold.
  LogCapture log("quarnelle_lib::services::ai::provider");
  // The body ends cleanly but without an end marker: truncated.
  vendor.enqueue(ScriptedAnswer::stream(openai_stream_chunks({"半", "句"}, std::nullopt, false)));
  auto truncated = run(config_for(vendor, false));
  ASSERT_FALSE(truncated.result);
  EXPECT_EQ(truncated.result.error().text, "网络错误: 模型流式响应在结束前中断，内容可能不完整");
  // Pieces reach the handler as they arrive, so both were delivered although the call as a whole
  // fails.
  EXPECT_EQ(truncated.forwarded, (std::vector<std::string>{"半", "句"}));
  ASSERT_FALSE(log.messages().empty());
  // The count is in characters, not bytes: the two received here take six bytes in UTF-8.
  EXPECT_EQ(log.messages().back(), "模型流在结束标记前断开（已收 2 字，跳过 0 个解析失败的帧）");

  // The connection drops mid-body: the read fails.
  vendor.enqueue(ScriptedAnswer::stream(openai_stream_chunks({"a"}, std::nullopt, false)).cut_off());
  auto dropped = run(config_for(vendor, false));
  ASSERT_FALSE(dropped.result);
  EXPECT_EQ(dropped.result.error().provider_error, ProviderErrorKind::Network);
  // Only the prefix is compared, since the rest of the text describes the failed read itself.
  EXPECT_TRUE(dropped.result.error().text.starts_with("网络错误: 流读取失败: ")) << dropped.result.error().text;

  // An empty 2xx body is a truncated stream.
  vendor.enqueue(ScriptedAnswer::stream({}));
  auto empty = run(config_for(vendor, false));
  ASSERT_FALSE(empty.result);
  EXPECT_EQ(empty.result.error().provider_error, ProviderErrorKind::Network);
}

TEST(StreamChat, VendorErrorMidStreamIsAServerError) {
  FakeVendor vendor;
  auto chunks = openai_stream_chunks({"前文"}, std::nullopt, false);
  // The good text, the error and a later text travel in one chunk. The reader then already holds
  // "after" when it meets the error, and the forwarded list below shows that it stops there and
  // does not deliver what is left in its buffer.
  std::string together = chunks[0] + "data: {\"error\":{\"message\":\"overloaded\"}}\n\n" +
                         "data: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n\n";
  vendor.enqueue(ScriptedAnswer::stream({together}));
  auto outcome = run(config_for(vendor, false));
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().provider_error, ProviderErrorKind::ServerError);
  EXPECT_EQ(outcome.result.error().text, "供应商服务端错误: 模型流式响应中途报错: overloaded");
  EXPECT_EQ(outcome.forwarded, (std::vector<std::string>{"前文"}));
}

// Vendor texts that echo the key, inside the stream or instead of it, reach
// the handler and the error with the key masked.
TEST(StreamChat, VendorTextsEchoingTheKeyAreMasked) {
  FakeVendor vendor;
  auto chunks = openai_stream_chunks({"前文"}, std::nullopt, false);
  vendor.enqueue(ScriptedAnswer::stream({chunks[0] + "data: {\"error\":{\"message\":\"key secret revoked\"}}\n\n"}));
  std::vector<std::string> errors_seen;
  // Calls stream_chat directly because run records only text deltas, and this test needs the
  // message of the error delta as the handler sees it.
  auto result = stream_chat(config_for(vendor, false), prompt, 0.5f, std::nullopt,
                            [&](const StreamDelta& d, std::string& collected) {
                              if (auto* error = std::get_if<delta::Error>(&d)) errors_seen.push_back(error->message);
                              return collect_stream_text(d, collected);
                            });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "供应商服务端错误: 模型流式响应中途报错: key *** revoked");
  EXPECT_EQ(errors_seen, (std::vector<std::string>{"key *** revoked"}));

  // This body is no event stream, so the resulting error may quote its opening; the key must be
  // masked on that path as well.
  vendor.enqueue(ScriptedAnswer::text(200, "{\"echo\":\"Bearer secret\"}", "application/json"));
  auto echoed = run(config_for(vendor, false));
  ASSERT_FALSE(echoed.result);
  EXPECT_EQ(echoed.result.error().text.find("secret"), std::string::npos) << echoed.result.error().text;
}

TEST(StreamChat, ReadTimeoutAndStatusErrors) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream(openai_stream_chunks({"a"}, std::nullopt, false)).hold());
  auto config = config_for(vendor, false);
  // Replaces the client from config_for with one that uses kStalledBodyReadTimeout, so the held
  // answer ends in a timeout within the test's patience.
  config.client = HttpClient(HttpClientOptions{2s, kStalledBodyReadTimeout, std::nullopt, {}, 10});
  auto stalled = run(config);
  ASSERT_FALSE(stalled.result);
  EXPECT_EQ(stalled.result.error().provider_error, ProviderErrorKind::Timeout);
  // The wording after the first colon matches that of a dropped connection; the kind and the
  // leading words tell a timeout from a network error.
  EXPECT_TRUE(stalled.result.error().text.starts_with("请求超时: 流读取失败: "));

  vendor.enqueue(ScriptedAnswer::json(529, anthropic_error_body("overloaded_error", "Overloaded")));
  auto status = run(config_for(vendor, true));
  ASSERT_FALSE(status.result);
  // The text is built from the HTTP status and the vendor's message; the vendor's error type,
  // overloaded_error, does not appear in it.
  EXPECT_EQ(status.result.error().text, "供应商服务端错误（HTTP 529）: Overloaded");
}

TEST(StreamChat, HandlerStopEndsTheReadWithTheTextSoFar) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream(openai_stream_chunks({"一", "二", "三"})).hold());
  int texts = 0;
  auto result = stream_chat(config_for(vendor, false), prompt, std::nullopt, std::nullopt,
                            [&](const StreamDelta& d, std::string& collected) {
                              // The delta is collected before the stop is decided, so the second
                              // text is part of the result. With the order reversed the result
                              // would hold only the first.
                              auto flow = collect_stream_text(d, collected);
                              if (std::holds_alternative<delta::Text>(d) && ++texts == 2) return StreamFlow::Stop;
                              return flow;
                            });
  // A stop asked for by the handler counts as success, even though no end marker was read; the
  // same early end coming from the vendor is a network error.
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, "一二");
}

TEST(StreamEvents, SerialisedKindThenText) {
  // Comparing the dumped string pins the compact form and the key order as well as the values.
  EXPECT_EQ(serialize_stream_event(make_delta_event("x")).dump(), R"({"kind":"delta","text":"x"})");
  EXPECT_EQ(serialize_stream_event(stream_done_event("all")).dump(), R"({"kind":"done","text":"all"})");
  EXPECT_EQ(serialize_stream_event(stream_error_event("e")).dump(), R"({"kind":"error","text":"e"})");
}

}  // namespace
