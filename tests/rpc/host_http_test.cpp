// The local RPC host over real HTTP on 127.0.0.1: the endpoint file, the
// status of every kind of refusal in its order (the token before the body),
// authentication with the local token, the bound on a parsed body, the audit
// row, and bad input (floods, stalled bodies, wrong tokens)
// that must not stop other clients from being answered.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "rpc/rpc_host_fixture.h"
#include "support/time_bound.h"

namespace quarnelle::testing {
namespace {

class RpcHost : public RpcHostTest {};

std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(RpcHost, PublishesItsEndpointOwnerOnly) {
  const auto file = app.data_dir() / "mcp-rpc.json";
  EXPECT_EQ(file_text(file),
            "{\n  \"url\": \"http://127.0.0.1:" + std::to_string(port) + "/mcp-rpc\",\n  \"token\": \"" + local_token +
                "\"\n}");
  EXPECT_TRUE(std::regex_match(local_token, std::regex("[A-Za-z0-9_-]{43}")));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(ok("mcp_endpoint_info"), (ojson{{"running", true}, {"url", url}, {"port", port}}));
}

TEST(RpcHostRestart, NarrowsAnOldEndpointFileAndRefusesTheOldToken) {
  TempDataDir dir;
  std::filesystem::create_directories(dir.path());
  {
    std::ofstream old(dir / "mcp-rpc.json");
    old << "{\"url\": \"http://127.0.0.1:1/mcp-rpc\", \"token\": \"stale\"}";
  }
  std::filesystem::permissions(dir / "mcp-rpc.json", std::filesystem::perms(0644));
  std::string first_token;
  {
    TestApp first(dir.path());
    // The file is replaced: wait for the new content.
    for (int i = 0; i < 2000; ++i) {
      ojson endpoint = ojson::parse(file_text(dir / "mcp-rpc.json"), nullptr, false);
      if (endpoint.is_object() && endpoint.value("token", "stale") != "stale") {
        first_token = endpoint["token"];
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(first_token.empty());
    struct stat info {};
    ASSERT_EQ(::stat((dir / "mcp-rpc.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
  }
  TestApp second(dir.path());
  std::string second_token = first_token;
  std::uint16_t port = 0;
  for (int i = 0; i < 2000 && second_token == first_token; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ojson endpoint = ojson::parse(file_text(dir / "mcp-rpc.json"), nullptr, false);
    if (endpoint.is_object() && endpoint.contains("token")) {
      second_token = endpoint["token"];
      std::string url = endpoint["url"];
      port = static_cast<std::uint16_t>(std::stoi(url.substr(std::string("http://127.0.0.1:").size())));
    }
  }
  ASSERT_NE(second_token, first_token);
  httplib::Client client("127.0.0.1", port);
  int status = 0;
  for (int i = 0; i < 200 && status == 0; ++i) {
    auto answer = client.Post("/mcp-rpc", {{"Authorization", "Bearer " + first_token}},
                              R"({"tool":"list_projects"})", "application/json");
    if (answer) status = answer->status;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 401);
}

// A link planted at the endpoint file's name is replaced by the file; its
// target, there or not, is never written.
TEST(RpcHostRestart, ALinkAtTheEndpointFileIsReplacedAndItsTargetLeftAlone) {
  for (const bool target_exists : {true, false}) {
    SCOPED_TRACE(target_exists ? "existing target" : "dangling link");
    TempDataDir dir;
    TempDir outside{"quarnelle-outside"};
    std::filesystem::create_directories(dir.path());
    const auto target = outside.path() / "elsewhere.json";
    if (target_exists) {
      std::ofstream(target) << "the user's own file";
      std::filesystem::permissions(target, std::filesystem::perms(0644));
    }
    std::filesystem::create_symlink(target, dir / "mcp-rpc.json");
    TestApp app(dir.path());
    bool replaced = false;
    for (int i = 0; i < 2000 && !replaced; ++i) {
      replaced = !std::filesystem::is_symlink(dir / "mcp-rpc.json") &&
                 ojson::parse(file_text(dir / "mcp-rpc.json"), nullptr, false).contains("token");
      if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(replaced);
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "mcp-rpc.json").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600);
    if (target_exists) {
      EXPECT_EQ(file_text(target), "the user's own file");
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0644);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

TEST_F(RpcHost, EveryRefusalHasItsStatusInOrder) {
  const std::string bearer = "Bearer " + local_token;
  const std::string good = R"({"tool":"list_projects"})";
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> content_type;
    std::string body;
    std::optional<std::string> authorization;
    int status;
  };
  const std::vector<Case> cases = {
      {"another path", "/other", "application/json", good, bearer, 404},
      {"no content type", "/mcp-rpc", std::nullopt, good, bearer, 415},
      {"plain text", "/mcp-rpc", "text/plain", good, bearer, 415},
      {"415 before 413", "/mcp-rpc", "text/plain", std::string(3 * 1024 * 1024, ' '), std::nullopt, 415},
      {"body over 2 MiB", "/mcp-rpc", "application/json", std::string(2 * 1024 * 1024 + 1, ' '), bearer, 413},
      {"413 before 401", "/mcp-rpc", "application/json", std::string(2 * 1024 * 1024 + 1, ' '), std::nullopt, 413},
      {"not JSON", "/mcp-rpc", "application/json", "{\"tool\":", bearer, 400},
      // The token is checked before the body is parsed.
      {"401 before 400", "/mcp-rpc", "application/json", "nope", std::nullopt, 401},
      {"tool a number", "/mcp-rpc", "application/json", R"({"tool":5})", bearer, 422},
      {"no tool", "/mcp-rpc", "application/json", R"({"args":{}})", bearer, 422},
      {"tool twice", "/mcp-rpc", "application/json", R"({"tool":"a","tool":"list_projects"})", bearer, 422},
      {"an array", "/mcp-rpc", "application/json", R"(["list_projects"])", bearer, 422},
      {"401 before 422", "/mcp-rpc", "application/json", R"({"tool":1})", std::nullopt, 401},
      {"no token", "/mcp-rpc", "application/json", good, std::nullopt, 401},
      {"empty token", "/mcp-rpc", "application/json", good, "Bearer ", 401},
      {"lower-case prefix", "/mcp-rpc", "application/json", good, "bearer " + local_token, 401},
      {"last character differs", "/mcp-rpc", "application/json", good,
       bearer.substr(0, bearer.size() - 1) + (bearer.back() == 'A' ? "B" : "A"), 401},
      {"longer token", "/mcp-rpc", "application/json", good, bearer + "x", 401},
      {"control byte", "/mcp-rpc", "application/json", good, bearer + "\x01", 401},
      {"the local token", "/mcp-rpc", "application/json", good, bearer, 200},
      {"without the prefix", "/mcp-rpc", "application/json", good, local_token, 200},
      {"charset parameter", "/mcp-rpc", "application/json; charset=utf-8", good, bearer, 200},
      {"a +json type", "/mcp-rpc", "application/vnd.x+json", good, bearer, 200},
      {"extra source key", "/mcp-rpc", "application/json", R"({"tool":"list_projects","source":"x","args":{}})",
       bearer, 200},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = post_raw(c.body, c.authorization, c.content_type, c.path);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    if (c.status == 401) {
      EXPECT_EQ(answer.body, R"({"ok":false,"kind":"auth","error":"无效 token"})") << c.what;
    } else if (c.status == 200) {
      EXPECT_EQ(answer.body, R"({"ok":true,"data":[]})") << c.what;
    }
  }
  // Only the five authenticated calls were audited.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit WHERE source = '本机令牌' AND tool = 'list_projects' AND ok = 1"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit WHERE args LIKE '%source%'"), 0);

  httplib::Client client("127.0.0.1", port);
  auto get = client.Get("/mcp-rpc", {{"Authorization", bearer}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
  EXPECT_EQ(get->body, "");
}

// A body of `keys` members `"<hex>":1` beside its tool, within the 2 MiB a
// body may have when `keys` is 200,000.
std::string body_of_keys(std::size_t keys) {
  std::string body = R"({"tool":"list_projects","args":{)";
  char member[24];
  for (std::size_t i = 0; i < keys; ++i) {
    std::snprintf(member, sizeof(member), "%s\"%zx\":1", i == 0 ? "" : ",", i);
    body += member;
  }
  return body + "}}";
}

TEST_F(RpcHost, TheTokenIsCheckedBeforeTheBodyIsParsedAndAParsedBodyIsBounded) {
  const std::string bearer = "Bearer " + local_token;
  const std::string keys_200k = body_of_keys(200'000);
  ASSERT_LE(keys_200k.size(), 2u * 1024 * 1024);
  struct Case {
    const char* what;
    const std::string* body;
    std::optional<std::string> authorization;
    int status;
    std::string reply_start;
  };
  const std::string keys_90k = body_of_keys(90'000);
  const std::vector<Case> cases = {
      {"200,000 keys without a token", &keys_200k, std::nullopt, 401, R"({"ok":false,"kind":"auth")"},
      {"200,000 keys with a wrong token", &keys_200k, "Bearer wrong", 401, R"({"ok":false,"kind":"auth")"},
      // Past the bound of 100,000 values a request may hold.
      {"200,000 keys with the token", &keys_200k, bearer, 400,
       "Failed to parse the request body as JSON: more than 100000 values at line 1 column "},
      {"90,000 keys with the token", &keys_90k, bearer, 200, R"({"ok":true,"data":[]})"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer;
    const auto took = time_of([&] { answer = post_raw(*c.body, c.authorization); });
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.substr(0, 300);
    EXPECT_TRUE(answer.body.starts_with(c.reply_start)) << c.what << ": " << answer.body.substr(0, 300);
    EXPECT_LT(took, time_bound(std::chrono::seconds(2))) << c.what;
  }

  // A stored token is looked up first too, but stamped only for a body that
  // decodes.
  const std::string stored = new_token("Cursor");
  EXPECT_EQ(post_raw("nope", "Bearer " + stored).status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE last_used_at IS NOT NULL"), 0);
  EXPECT_EQ(data("list_projects", nullptr, stored), ojson::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE last_used_at IS NOT NULL"), 1);
  // Only the two calls that ran were audited.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit"), 2);
}

TEST_F(RpcHost, AuditKeepsTheArgumentsCutAt300Characters) {
  data("list_projects");
  EXPECT_EQ(last_audit()["args"], "null");
  // {"search":"…"} is 13 characters around the text.
  const std::string exact(300 - 13, 'x');
  data("list_projects", {{"search", exact}});
  EXPECT_EQ(last_audit()["args"], ojson({{"search", exact}}).dump());
  const std::string longer = exact + "好";
  data("list_projects", {{"search", longer}});
  std::string stored = last_audit()["args"];
  // 301 characters: the closing brace gives way to the ellipsis.
  const std::string whole = ojson({{"search", longer}}).dump();
  EXPECT_EQ(stored, whole.substr(0, whole.size() - 1) + "…");

  HttpAnswer unknown = call_tool("no_such_tool", ojson::array());
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.body, R"({"ok":false,"kind":"error","error":"未知工具 no_such_tool"})");
  ojson row = last_audit();
  EXPECT_EQ(row["tool"], "no_such_tool");
  EXPECT_EQ(row["ok"], false);
  EXPECT_EQ(row["kind"], "error");
  EXPECT_EQ(row["args"], "[]");
}

TEST_F(RpcHost, KeepsAnsweringThroughFloodsStalledBodiesAndWrongTokens) {
  // Idle connections and a body that never arrives whole, as many as leave
  // room for the calls below among the 64 connections served at once (those
  // over the limit are refused: see host_limits_test.cpp).
  std::vector<RawConnection> idle;
  for (int i = 0; i < 48; ++i) idle.emplace_back(port);
  auto stalled = std::make_unique<RawConnection>(port);
  ASSERT_TRUE(stalled->connected());
  const std::string partial = "POST /mcp-rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                              "Authorization: Bearer " + local_token + "\r\nContent-Length: 1000\r\n\r\n{\"tool\":";
  ASSERT_TRUE(stalled->send_all(partial));

  for (int i = 0; i < 100; ++i) {
    HttpAnswer wrong = call_tool("list_projects", nullptr, "wrong-" + std::to_string(i));
    ASSERT_EQ(wrong.status, 401);
  }
  EXPECT_EQ(data("list_projects"), ojson::array());
  idle.clear();
  stalled.reset();
  EXPECT_EQ(data("list_projects"), ojson::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit"), 2);
}

}  // namespace
}  // namespace quarnelle::testing
