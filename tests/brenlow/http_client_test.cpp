// The HTTP client against the fake vendor: time-outs, transport errors,
// redirects and the safety rules for outgoing requests.
#include <gtest/gtest.h>

#include "brenlow/client/http_client.h"
#include "brenlow/client/transport_error.h"
#include "support/fake_vendor.h"

namespace {

using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using namespace std::chrono_literals;

// Sets a short connect limit and the given read limit; everything else keeps its default.
HttpClient client_with_read_timeout(std::chrono::milliseconds read) {
  HttpClientOptions options;
  options.connect_timeout = 2s;
  options.read_timeout = read;
  return HttpClient(options);
}

TEST(HttpClient, ReadsChunkedBodyPieceByPieceAndReportsFinalUrl) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream({"first|", "second|", "third"}));
  // The client is a temporary that is gone after this statement, so the response has to stay
  // readable without it.
  auto response = HttpClient().send(HttpRequest("GET", vendor.url("/a")));
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->final_url(), vendor.url("/a"));
  auto body = response->read_text();
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "first|second|third");
}

TEST(HttpClient, StalledBodyEndsWithReadTimeout) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream({"data: x\n\n"}).hold());
  // The head arrives in time, so send succeeds. The time-out shows up only when the body is read.
  auto response = client_with_read_timeout(kStalledBodyReadTimeout).send(HttpRequest("GET", vendor.url("/slow")));
  ASSERT_TRUE(response);
  auto body = response->read_text();
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().is_timeout());
  EXPECT_TRUE(describe_transport_error(body.error()).starts_with("超时: "));
}

TEST(HttpClient, RefusedConnectionIsAConnectFailure) {
  int port;
  {
    // Leaving this scope destroys the vendor, which leaves a port number where nothing is
    // listening any more.
    FakeVendor closed;
    port = closed.port();
  }
  auto response = HttpClient().send(HttpRequest("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::Connect);
  EXPECT_TRUE(describe_transport_error(response.error()).starts_with("连接失败(端点不可达/DNS/TLS): "));
}

TEST(HttpClient, BodyCutOffMidStreamIsABodyError) {
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::stream({"partial"}).cut_off());
  auto response = HttpClient().send(HttpRequest("GET", vendor.url("/cut")));
  // The status line was delivered before the break, so the failure belongs to the body. The text
  // received so far must not pass for a complete answer.
  ASSERT_TRUE(response);
  auto body = response->read_text();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, HttpErrorKind::Body);
}

TEST(HttpClient, HeaderValueWithControlBytesIsRefusedBeforeSending) {
  FakeVendor vendor;
  // A line break that would start a second header, a control byte below the space, and DEL (0x7f).
  for (std::string bad : {std::string("key\r\nX-Injected: 1"), std::string("k\x01y"), std::string("k\x7fy")}) {
    HttpRequest request("GET", vendor.url("/"));
    request.header("x-api-key", bad);
    auto response = HttpClient().send(std::move(request));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpErrorKind::Builder);
  }
  HttpRequest tab_ok("GET", vendor.url("/ok"));
  tab_ok.header("x-note", "a\tb");
  EXPECT_TRUE(HttpClient().send(std::move(tab_ok)));
  // Only the request with the tab reached the vendor, which proves that the three others were
  // refused before anything was sent.
  EXPECT_EQ(vendor.request_count(), 1u);
}

TEST(HttpClient, OnlyHttpAndHttpsAreUsed) {
  // The error kind tells where the scheme was rejected: Builder for the caller's own URL, Redirect
  // for one named by the server.
  auto response = HttpClient().send(HttpRequest("GET", "file:///etc/passwd"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, HttpErrorKind::Builder);

  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::redirect(302, "file:///etc/passwd"));
  auto redirected = HttpClient().send(HttpRequest("GET", vendor.url("/r")));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, HttpErrorKind::Redirect);
}

TEST(HttpClient, CredentialsStayWithTheSameHostAcrossRedirects) {
  // The chain is /start, /v1/same, then /v1/other under the name localhost. Each answer is tied to
  // its path, so a wrong hop would not get the answer meant for another one.
  FakeVendor vendor;
  // Same host: the key follows the redirect.
  vendor.enqueue(ScriptedAnswer::redirect(307, "/v1/same").on_path("/start"));
  // Another host name for the same server: the key must not follow.
  vendor.enqueue(ScriptedAnswer::redirect(307, "http://localhost:" + std::to_string(vendor.port()) + "/v1/other")
                     .on_path("/v1/same"));
  vendor.enqueue(ScriptedAnswer::json(200, {{"ok", true}}).on_path("/v1/other"));
  HttpRequest request("POST", vendor.url("/start"));
  request.header("authorization", "Bearer secret").header("x-api-key", "secret").json_body("{}");
  auto response = HttpClient().send(std::move(request));
  ASSERT_TRUE(response) << response.error().description;
  EXPECT_EQ(response->final_url(), "http://localhost:" + std::to_string(vendor.port()) + "/v1/other");
  auto requests = vendor.requests();
  // Index 0 is the original request, 1 the hop on the same host, 2 the hop to the other host name.
  // The size must be asserted before these are indexed.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("x-api-key"), "secret");
  EXPECT_EQ(requests[1].method, "POST");  // 307 keeps the method and body
  EXPECT_FALSE(requests[2].header("x-api-key"));
  EXPECT_FALSE(requests[2].header("authorization"));
}

// The one redirect rule: never from https down to http, and credentials only
// while scheme, host and port all stay the same.
TEST(HttpClient, RedirectRule) {
  struct Case {
    const char* from;
    const char* to;
    RedirectRule rule;
  };
  // Host names compare without regard to case, and an explicit 443 equals the https default, so
  // the third case is still the same origin. Going up from http to https is allowed but changes
  // the scheme, so the credentials are dropped. Targets other than http and https are refused.
  const Case cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v2", RedirectRule::Follow},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", RedirectRule::Follow},
      {"https://api.example.com/v1", "https://API.example.com:443/v2", RedirectRule::Follow},
      {"https://api.example.com/v1", "http://api.example.com/v1", RedirectRule::Refuse},
      {"https://api.example.com/v1", "http://other.example.com/v1", RedirectRule::Refuse},
      {"https://api.example.com/v1", "ftp://api.example.com/v1", RedirectRule::Refuse},
      {"https://api.example.com/v1", "file:///etc/passwd", RedirectRule::Refuse},
      {"http://api.example.com/v1", "https://api.example.com/v1", RedirectRule::FollowWithoutCredentials},
      {"https://api.example.com/v1", "https://api.example.com:8443/v1", RedirectRule::FollowWithoutCredentials},
      {"https://api.example.com/v1", "https://mirror.example.com/v1", RedirectRule::FollowWithoutCredentials},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", RedirectRule::FollowWithoutCredentials},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_redirect(c.from, c.to), c.rule) << c.from << " -> " << c.to;
}

TEST(HttpClient, AnotherPortAfterARedirectNeverSeesTheKey) {
  FakeVendor first;
  FakeVendor second;
  // Both vendors run on the same host and differ in port alone, which is enough to withhold the
  // key. This checks over real connections what the table above checks on the rule by itself.
  first.enqueue(ScriptedAnswer::redirect(307, second.url("/v1/models")));
  HttpRequest request("GET", first.url("/v1/models"));
  request.header("authorization", "Bearer sk-port").header("x-api-key", "sk-port");
  auto response = HttpClient().send(std::move(request));
  ASSERT_TRUE(response) << response.error().description;
  const auto seen = second.last_request();
  EXPECT_FALSE(seen.header("authorization"));
  EXPECT_FALSE(seen.header("x-api-key"));
}

// A body longer than the client's cap is cut at the cap and then fails, so
// a hostile or broken vendor cannot fill the memory.
TEST(HttpClient, ABodyOverTheCapFails) {
  FakeVendor vendor;
  // 6000 bytes in two pieces against a cap of 4000, so the limit is crossed inside the second
  // piece.
  vendor.enqueue(ScriptedAnswer::stream({std::string(3000, 'a'), std::string(3000, 'b')}));
  HttpClientOptions options;
  options.max_body_bytes = 4000;
  auto response = HttpClient(options).send(HttpRequest("GET", vendor.url("/big")));
  ASSERT_TRUE(response);
  std::size_t handed_out = 0;
  // next_chunk has three outcomes: an error, an empty optional for the normal end, or data. The
  // loop may leave through the error alone; a normal end would mean that the cut-off body passed
  // as complete.
  for (;;) {
    auto chunk = response->next_chunk();
    if (!chunk) {
      EXPECT_EQ(chunk.error().kind, HttpErrorKind::Body);
      EXPECT_EQ(chunk.error().description, "response body exceeds the limit of 4000 bytes");
      break;
    }
    ASSERT_TRUE(*chunk) << "the body must not end normally";
    handed_out += (*chunk)->size();
  }
  // How the bytes are split into chunks is up to the transport, so the test sets an upper bound
  // and no exact figure.
  EXPECT_LE(handed_out, 4000u);

  // A body of exactly 4000 bytes is accepted, so the check must be "greater than" and not "at
  // least".
  vendor.enqueue(ScriptedAnswer::stream({std::string(4000, 'c')}));
  auto exact = HttpClient(options).send(HttpRequest("GET", vendor.url("/exact")));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->read_text().value().size(), 4000u) << "the cap itself passes";
  // 256 << 20 is 268435456 bytes, or 256 MiB.
  EXPECT_EQ(HttpClientOptions().max_body_bytes, 256u << 20);
}

TEST(HttpClient, CredentialsAreMaskedInVendorTexts) {
  FakeVendor vendor;
  HttpRequest request("GET", vendor.url("/v1/models"));
  request.header("authorization", "Bearer sk-mask-me").header("x-api-key", "xk-other-key").header("x-short", "abc");
  auto response = HttpClient().send(std::move(request));
  ASSERT_TRUE(response);
  // The bearer token is masked both alone and together with its "Bearer" prefix, which then
  // collapses into a single "***". The value of x-short stays readable.
  EXPECT_EQ(response->redact_credentials("bad key sk-mask-me; also xk-other-key, Bearer sk-mask-me and abc"),
            "bad key ***; also ***, *** and abc");
  // "ab" does occur in the text and is still left alone. Very short secrets would blot out
  // ordinary words, and an empty one would match everywhere.
  EXPECT_EQ(mask_secrets("a key ab cd", {"ab", ""}), "a key ab cd") << "too short to mask";
}

TEST(HttpClient, EndlessRedirectsStop) {
  FakeVendor vendor;
  // Twelve hops must exceed the client's default redirect limit, because the failure has to come
  // before the queue runs dry. Raising that default to twelve or more would need more answers
  // here.
  for (int i = 0; i < 12; ++i) vendor.enqueue(ScriptedAnswer::redirect(302, "/again"));
  auto response = HttpClient().send(HttpRequest("GET", vendor.url("/again")));
  ASSERT_FALSE(response);
  EXPECT_TRUE(describe_transport_error(response.error()).starts_with("重定向过多: "));
}

TEST(ClientBuilders, TimeOutsGoOnTopOfTheFactorysOptions) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // The values 1, 2 and 3 ms differ from one another and from what the builders set, so a value in
  // the result shows whether it came from the factory or from the builder.
  HttpClientOptions preset{milliseconds(1), milliseconds(2), milliseconds(3), "http://proxy.invalid:1", 4};
  ClientBuilderFactory factory = [preset] { return std::expected<HttpClientOptions, HttpError>(preset); };
  struct Case {
    const char* name;
    std::expected<HttpClient, std::string> (*build)(const std::optional<ClientBuilderFactory>&);
    std::optional<milliseconds> connect, read, total;  // with the factory
    std::optional<milliseconds> bare_read, bare_total;  // without it
  };
  // Both builders set the connect limit to 15 s. The endpoint builder also sets the total and
  // leaves the factory's read limit of 2 ms; the long one sets the read limit and leaves the
  // factory's total of 3 ms.
  const Case cases[] = {
      {"endpoint", &build_endpoint_http_client, seconds(15), milliseconds(2), seconds(240), std::nullopt, seconds(240)},
      {"long", &build_long_http_client, seconds(15), seconds(360), milliseconds(3), seconds(360), std::nullopt},
  };
  for (const auto& c : cases) {
    auto built = c.build(factory);
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(built->options().connect_timeout, c.connect) << c.name;
    EXPECT_EQ(built->options().read_timeout, c.read) << c.name;
    EXPECT_EQ(built->options().total_timeout, c.total) << c.name;
    EXPECT_EQ(built->options().proxy, "http://proxy.invalid:1") << c.name;
    EXPECT_EQ(built->options().max_redirects, 4) << c.name;
    // Without a factory, the limit that a builder does not set is absent, not zero.
    auto bare = c.build(std::nullopt);
    ASSERT_TRUE(bare) << c.name;
    EXPECT_EQ(bare->options().connect_timeout, seconds(15)) << c.name;
    EXPECT_EQ(bare->options().read_timeout, c.bare_read) << c.name;
    EXPECT_EQ(bare->options().total_timeout, c.bare_total) << c.name;
  }
  ClientBuilderFactory broken = [] {
    return std::expected<HttpClientOptions, HttpError>(std::unexpect, HttpError{HttpErrorKind::Builder, "bad proxy", {}});
  };
  // A factory that fails ends the build, and its error comes back as described text, here with the
  // general network prefix.
  EXPECT_EQ(build_endpoint_http_client(broken).error(), "网络错误: bad proxy");
}

TEST(TransportError, DescriptionKeepsRepeatedCauseOnce) {
  // The repeated "read 5s" appears once and the order of the causes is kept.
  HttpError error{HttpErrorKind::Timeout, "Timeout was reached", {"read 5s", "read 5s", "socket"}};
  EXPECT_EQ(describe_transport_error(error), "超时: Timeout was reached —— 底层原因: read 5s → socket");
  HttpError plain{HttpErrorKind::Other, "boom", {}};
  EXPECT_EQ(describe_transport_error(plain), "网络错误: boom");
  // The chain covers the causes alone, without the description, so it is empty when there are
  // none.
  EXPECT_EQ(error_chain_text(plain), "");
}

}  // namespace
