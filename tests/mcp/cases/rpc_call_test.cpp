// The local RPC call: finding the endpoint file and token, the request it
// sends, the rendering of replies and every failure text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rpc/endpoint.h"
#include "rpc/rpc_call.h"
#include "support/rpc_fixture.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using testing::endpoint_file_json;
using testing::table_environment;

constexpr const char* kF1 =
    "未设置 QUARNELLE_RPC_ENDPOINT 且无法推断默认路径；请在客户端 mcp 配置的 env 里指向 Quarnelle 的 mcp-rpc.json";

struct PathCase {
  std::map<std::string, std::string> env;
  std::string expected;  // the path, or the failure text
};

TEST(EndpointPath, FollowsTheVariablesInOrder) {
  const std::vector<PathCase> cases{
      {{{"QUARNELLE_RPC_ENDPOINT", "/e/mcp.json"}, {"HOME", "/h"}}, "/e/mcp.json"},
      {{{"QUARNELLE_RPC_ENDPOINT", " /e/mcp.json"}}, " /e/mcp.json"},
      {{{"QUARNELLE_RPC_ENDPOINT", " \t\u3000"}, {"HOME", "/h"}}, "/h/.local/share/com.quarnelle.app/mcp-rpc.json"},
      {{{"QUARNELLE_RPC_ENDPOINT", "/bad\xff"}, {"HOME", "/h"}}, "/h/.local/share/com.quarnelle.app/mcp-rpc.json"},
      {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/com.quarnelle.app/mcp-rpc.json"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/com.quarnelle.app/mcp-rpc.json"},
      {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/h"}}, "/h/.local/share/com.quarnelle.app/mcp-rpc.json"},
      {{{"HOME", "/h/"}}, "/h/.local/share/com.quarnelle.app/mcp-rpc.json"},
      {{{"XDG_DATA_HOME", "/x"}}, "/x/com.quarnelle.app/mcp-rpc.json"},
      {{}, kF1},
      {{{"XDG_DATA_HOME", "relative"}}, kF1},
  };
  for (const auto& c : cases) {
    auto path = endpoint_file_path(table_environment(c.env));
    EXPECT_EQ(path ? path->string() : path.error(), c.expected) << json(c.env).dump();
  }
}

class RpcCall : public testing::RpcFixture {
 protected:
  ToolResult call(const McpServer& server, const json& args = json::object()) {
    return rpc_call(server, "get_chapter", args);
  }
  // Each call writes a file of its own, so servers made together stay apart.
  McpServer server_for_file(const std::string& content, std::map<std::string, std::string> extra = {}) {
    last_file_ = dir_.write("endpoint-" + std::to_string(++files_) + ".json", content).string();
    extra["QUARNELLE_RPC_ENDPOINT"] = last_file_;
    return server_with(std::move(extra));
  }
  int files_ = 0;
  std::string last_file_;
};

TEST_F(RpcCall, PostsToolArgsAndSourceWithTheBearerToken) {
  const ToolResult result = call(server_for_fake("secret-token"), {{"id", 42}});
  EXPECT_FALSE(result.is_error);
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"args":{"id":42},"source":"test-label","tool":"get_chapter"})");
  EXPECT_EQ(requests[0].authorization, "Bearer secret-token");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].accept, "*/*");
  EXPECT_FALSE(requests[0].has_user_agent);
}

TEST_F(RpcCall, FindsTheFileUnderXdgDataHomeOrHome) {
  dir_.write("xdg/com.quarnelle.app/mcp-rpc.json", endpoint_file_json(fake_.url(), "from-xdg"));
  dir_.write("home/.local/share/com.quarnelle.app/mcp-rpc.json", endpoint_file_json(fake_.url(), "from-home"));
  const auto xdg = (dir_.path() / "xdg").string();
  const auto home = (dir_.path() / "home").string();
  call(server_with({{"XDG_DATA_HOME", xdg}, {"HOME", home}}));
  call(server_with({{"XDG_DATA_HOME", "relative"}, {"HOME", home}}));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].authorization, "Bearer from-xdg");
  EXPECT_EQ(requests[1].authorization, "Bearer from-home");
}

TEST_F(RpcCall, TokenVariableReplacesTheFilesTokenUnlessBlank) {
  const std::string file = endpoint_file_json(fake_.url(), "file-token");
  // Used unchanged; the HTTP layer of the receiver trims only trailing blanks.
  call(server_for_file(file, {{"QUARNELLE_TOKEN", " env-token"}}));
  call(server_for_file(file, {{"QUARNELLE_TOKEN", "  "}}));
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].authorization, "Bearer  env-token");
  EXPECT_EQ(requests[1].authorization, "Bearer file-token");
}

TEST_F(RpcCall, EmptyFileTokenIsSentAndTheAuthReplyShown) {
  fake_.script({401, R"({"ok":false,"kind":"auth","error":"无效 token"})"});
  const ToolResult result = call(server_for_file(endpoint_file_json(fake_.url(), "")));
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.text, "[auth] 无效 token");
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].authorization, "Bearer");  // "Bearer " as the server reads it
}

TEST_F(RpcCall, LocalFailuresAreErrorResults) {
  const std::string missing = (dir_.path() / "nowhere" / "mcp-rpc.json").string();
  struct Case {
    McpServer server;
    std::string text;
  };
  const std::vector<Case> cases{
      {server_with({}), kF1},
      {server_with({{"QUARNELLE_RPC_ENDPOINT", missing}}),
       "读不到 Quarnelle MCP 端点文件 " + missing + "（Quarnelle 主应用没在运行？请先打开桌面端）"},
      {server_with({{"QUARNELLE_RPC_ENDPOINT", dir_.path().string()}}),
       "读不到 Quarnelle MCP 端点文件 " + dir_.path().string() + "（Quarnelle 主应用没在运行？请先打开桌面端）"},
      {server_for_file("{url: 1}"), "mcp-rpc.json 内容不是合法 JSON"},
      {server_for_file(R"({"url": 1, "token": "t"})"), "mcp-rpc.json 缺 url 字段"},
      {server_for_file("{}"), "mcp-rpc.json 缺 url 字段"},
      {server_for_file("[]"), "mcp-rpc.json 缺 url 字段"},
      {server_for_file(R"({"url": "http://127.0.0.1:1/mcp-rpc"})"),
       "mcp-rpc.json 缺 token 字段，且未设置 QUARNELLE_TOKEN"},
  };
  for (const auto& c : cases) {
    const ToolResult result = call(c.server);
    EXPECT_TRUE(result.is_error) << c.text;
    EXPECT_EQ(result.text, c.text);
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(RpcCall, FileThatIsNotUtf8IsUnreadable) {
  const McpServer server = server_for_file("{\"url\": \"\xff\xfe\", \"token\": \"t\"}");
  EXPECT_EQ(call(server).text, "读不到 Quarnelle MCP 端点文件 " + last_file_ + "（Quarnelle 主应用没在运行？请先打开桌面端）");
}

TEST_F(RpcCall, PathOfAFileThatIsNotUtf8IsShownWithReplacements) {
  const auto result = call(server_with({{"XDG_DATA_HOME", "/no/such/\xff"}}));
  EXPECT_EQ(result.text,
            "读不到 Quarnelle MCP 端点文件 /no/such/\xEF\xBF\xBD/com.quarnelle.app/mcp-rpc.json"
            "（Quarnelle 主应用没在运行？请先打开桌面端）");
}

TEST_F(RpcCall, ConnectionFailuresNameTheCause) {
  const std::vector<std::string> urls{
      "http://127.0.0.1:1/mcp-rpc",  // nothing listens on port 1
      "ftp://127.0.0.1/mcp-rpc",
      "file:///etc/passwd",
      "not a url",
  };
  for (const auto& url : urls) {
    const ToolResult result = call(server_for_file(endpoint_file_json(url, "t")));
    EXPECT_TRUE(result.is_error) << url;
    EXPECT_TRUE(result.text.starts_with("无法连接 Quarnelle 主应用（")) << result.text;
    EXPECT_TRUE(result.text.ends_with("）。请确认 Quarnelle 桌面端正在运行。")) << result.text;
    EXPECT_GT(result.text.size(), std::string("无法连接 Quarnelle 主应用（）。请确认 Quarnelle 桌面端正在运行。").size());
  }
}

TEST_F(RpcCall, AddressWithoutHttpSchemeIsRefusedBeforeSending) {
  // Without "http://" these name the fake all the same; the HTTP library would
  // guess the scheme and send the token along.
  const std::string address = fake_.url().substr(std::string("http://").size());
  const std::string port_and_path = address.substr(address.find(':'));
  const std::vector<std::string> urls{address, "localhost" + port_and_path, "mailto:t@127.0.0.1", "http://"};
  for (const std::string& url : urls) {
    const ToolResult result = call(server_for_file(endpoint_file_json(url, "t")));
    EXPECT_TRUE(result.is_error) << url;
    EXPECT_TRUE(result.text.starts_with("无法连接 Quarnelle 主应用（")) << result.text;
  }
  EXPECT_TRUE(fake_.requests().empty());
  // Upper-case schemes are the same scheme.
  EXPECT_FALSE(call(server_for_file(endpoint_file_json("HTTP://" + address, "t"))).is_error);
  http_.reset();  // its kept-alive connection would hold up the local fake's shutdown
}

TEST_F(RpcCall, TokenWithControlCharactersIsRefusedBeforeSending) {
  for (const std::string token : {"abc\r\nX-Injected: 1", "tab\there", "del\x7f"}) {
    const ToolResult result = call(server_for_file(endpoint_file_json(fake_.url(), token)));
    EXPECT_TRUE(result.is_error);
    EXPECT_TRUE(result.text.starts_with("无法连接 Quarnelle 主应用（")) << result.text;
    EXPECT_EQ(result.text.find(token), std::string::npos);
  }
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(RpcCall, RedirectsKeepTheTokenAtHomeAndStayOnHttp) {
  testing::FakeRpcServer elsewhere;
  fake_.script({307, "", "text/plain", elsewhere.url()});
  const McpServer server = server_for_fake("home-token");
  EXPECT_FALSE(call(server, {{"id", 1}}).is_error);
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_EQ(elsewhere.requests()[0].json["args"], json({{"id", 1}}));
  EXPECT_EQ(elsewhere.requests()[0].authorization, "");

  fake_.script({307, "", "text/plain", "file:///etc/passwd"});
  const ToolResult refused = call(server);
  EXPECT_TRUE(refused.is_error);
  EXPECT_TRUE(refused.text.starts_with("无法连接 Quarnelle 主应用（")) << refused.text;
  http_.reset();  // its kept-alive connection would hold up the local fake's shutdown
}

TEST_F(RpcCall, RendersReplies) {
  const std::vector<std::pair<std::string, ToolResult>> cases{
      {R"({"ok": true})", {"null", false}},
      {R"({"ok": true, "data": null})", {"null", false}},
      {R"({"ok": true, "data": {"b": 1, "a": "中文"}})", {"{\n  \"a\": \"中文\",\n  \"b\": 1\n}", false}},
      {R"({"ok": true, "data": "text \"q\"\n"})", {R"("text \"q\"\n")", false}},
      {R"({"ok": true, "data": {"e": {}, "l": [], "n": [1, -2, 2.5, 9223372036854775807]}})",
       {"{\n  \"e\": {},\n  \"l\": [],\n  \"n\": [\n    1,\n    -2,\n    2.5,\n    9223372036854775807\n  ]\n}", false}},
      {R"({"ok": false, "kind": "notfound", "error": "未找到: 章节 9"})", {"[notfound] 未找到: 章节 9", true}},
      {R"({"ok": false, "kind": "denied", "error": "只读令牌不能调用「create_chapter」"})",
       {"[denied] 只读令牌不能调用「create_chapter」", true}},
      {R"({"ok": "true"})", {"[error] 未知错误", true}},
      {R"({"ok": 1, "data": 5})", {"[error] 未知错误", true}},
      {R"({"data": 5})", {"[error] 未知错误", true}},
      {R"({"ok": false, "kind": 3, "error": "坏了"})", {"[error] 坏了", true}},
      {R"([1, 2])", {"[error] 未知错误", true}},
  };
  for (const auto& [reply, expected] : cases) fake_.script({200, reply});
  const McpServer server = server_for_fake();
  for (const auto& [reply, expected] : cases) {
    const ToolResult result = call(server);
    EXPECT_EQ(result.text, expected.text) << reply;
    EXPECT_EQ(result.is_error, expected.is_error) << reply;
  }
}

TEST_F(RpcCall, UnreadableAnswersFailWhateverTheirStatus) {
  fake_.script({200, "", "application/json"});
  fake_.script({400, "Invalid JSON body", "text/plain"});
  fake_.script({500, "<html>", "text/html"});
  fake_.script({200, R"({"ok":true,"data":)" + std::string(100000, '[') + std::string(100000, ']') + "}"});
  fake_.script({200, R"({"ok":true,"data":)" + std::string(2'000'000, '9') + "}"});
  const McpServer server = server_for_fake();
  for (int i = 0; i < 5; ++i) {
    const ToolResult result = call(server);
    EXPECT_TRUE(result.is_error);
    EXPECT_TRUE(result.text.starts_with("Quarnelle 主应用返回的响应无法解析: ")) << result.text.substr(0, 300);
    // The library's text quotes only the start of the token it stopped in.
    EXPECT_LT(result.text.size(), 300u);
  }
}

TEST_F(RpcCall, RequestsOverTheDesktopsLimitAreNamedTooLarge) {
  const McpServer server = server_for_fake();
  // The body is {"args":{"text":"…"},"source":"test-label","tool":"get_chapter"}.
  const std::size_t framing = json{{"args", {{"text", ""}}}, {"source", "test-label"}, {"tool", "get_chapter"}}.dump().size();
  const std::size_t limit = std::size_t{2} << 20;

  // Over the limit by one byte: refused here, nothing sent.
  const ToolResult over = call(server, {{"text", std::string(limit - framing + 1, 'x')}});
  EXPECT_TRUE(over.is_error);
  EXPECT_EQ(over.text, "请求过大：本次调用的请求共 2097153 字节（约 2.0 MiB），超过 Quarnelle 主应用可接受的 2 MiB"
                       "（2097152 字节）上限。请缩短参数后重试（长正文可拆成多个章节分别写入）。");
  EXPECT_TRUE(fake_.requests().empty());

  // At the limit the call goes out; a 413 from a desktop program that still
  // finds it too large gets the same words instead of the parser's.
  EXPECT_FALSE(call(server, {{"text", std::string(limit - framing, 'x')}}).is_error);
  fake_.script({413, "Payload Too Large", "text/plain"});
  const ToolResult refused = call(server, {{"text", "短"}});
  EXPECT_TRUE(refused.is_error);
  EXPECT_TRUE(refused.text.starts_with("请求过大：本次调用的请求共 ")) << refused.text;
  EXPECT_EQ(fake_.requests().size(), 2u);
}

TEST_F(RpcCall, ReachesARestartedDesktopProgramOnTheNextCall) {
  testing::FakeRpcServer restarted;
  const auto file = dir_.write("mcp-rpc.json", endpoint_file_json(fake_.url(), "first"));
  const McpServer server = server_with({{"QUARNELLE_RPC_ENDPOINT", file.string()}});
  call(server);
  dir_.write("mcp-rpc.json", endpoint_file_json(restarted.url(), "second"));
  call(server);
  ASSERT_EQ(fake_.requests().size(), 1u);
  ASSERT_EQ(restarted.requests().size(), 1u);
  EXPECT_EQ(restarted.requests()[0].authorization, "Bearer second");
  http_.reset();  // its kept-alive connection would hold up the local fake's shutdown
}

TEST_F(RpcCall, IgnoresProxySettingsOfTheEnvironment) {
  // The HTTP library would read these from the process environment.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    ::setenv(name, "http://127.0.0.1:1", 1);
  }
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  const ToolResult result = call(server_for_fake());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
  EXPECT_FALSE(result.is_error) << result.text;
  EXPECT_EQ(fake_.requests().size(), 1u);
}

}  // namespace
}  // namespace quarnelle::mcp
