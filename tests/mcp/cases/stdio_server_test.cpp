// quarnelle-mcp as a process over its real standard input and output: the
// start line, the handshake, exit statuses, the caller label and requests
// served side by side.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "support/fake_rpc_server.h"
#include "support/mcp_process.h"
#include "support/temp_dir.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
using testing::FakeRpcServer;
using testing::McpProcess;
using testing::TempDir;

constexpr const char* kDefaultStartLine = "quarnelle-mcp: 启动 (source=Claude (sidecar))\n";

class StdioServer : public ::testing::Test {
 protected:
  // The environment of a program whose endpoint file names the fake.
  std::map<std::string, std::string> env_for_fake(std::map<std::string, std::string> extra = {}) {
    extra["QUARNELLE_RPC_ENDPOINT"] =
        dir_.write("mcp-rpc.json", testing::endpoint_file_json(fake_.url(), "tok")).string();
    return extra;
  }
  static json call_params(const std::string& tool, const json& arguments) {
    return {{"name", tool}, {"arguments", arguments}};
  }

  TempDir dir_;
  FakeRpcServer fake_;
};

TEST_F(StdioServer, InputClosedAtOnceFailsTheHandshake) {
  McpProcess mcp({});
  mcp.close_stdin();
  EXPECT_EQ(mcp.wait_exit(), 1);
  EXPECT_EQ(mcp.read_stderr(), std::string(kDefaultStartLine) +
                                   "Error: 启动 MCP stdio server 失败\n\nCaused by:\n"
                                   "    connection closed: initialize request\n");
  EXPECT_EQ(mcp.stdout_seen(), "");
}

TEST_F(StdioServer, HandshakeCallsAndEndOfInputExitCleanly) {
  McpProcess mcp(env_for_fake());
  const json init = mcp.handshake("2025-06-18");
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(mcp.request(1, "tools/list")["result"]["tools"].size(), Catalogue::instance().tools().size());
  const json answer = mcp.request(2, "tools/call", call_params("get_chapter", {{"chapter_id", 42}}));
  EXPECT_EQ(answer["result"],
            json::parse(R"({"content":[{"type":"text","text":"{\n  \"id\": 42\n}"}],"isError":false})"));
  EXPECT_EQ(mcp.wait_exit(), 0);
  EXPECT_EQ(mcp.read_stderr(), kDefaultStartLine);
  // Nothing but protocol messages on standard output.
  std::istringstream lines(mcp.stdout_seen());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(json::parse(line).value("jsonrpc", ""), "2.0") << line;
  }
}

TEST_F(StdioServer, CallerLabelComesFromTheEnvironmentUnchanged) {
  struct Case {
    std::optional<std::string> variable;
    std::string label;
  };
  const std::vector<Case> cases{
      {std::nullopt, "Claude (sidecar)"}, {"", ""}, {"  Cursor  ", "  Cursor  "}, {"\xff\xfe", "Claude (sidecar)"},
      {"Codex 助手", "Codex 助手"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> extra;
    if (c.variable) extra["QUARNELLE_MCP_SOURCE"] = *c.variable;
    McpProcess mcp(env_for_fake(extra));
    mcp.handshake();
    mcp.request(1, "tools/call", call_params("list_projects", json::object()));
    EXPECT_EQ(mcp.wait_exit(), 0);
    EXPECT_EQ(mcp.read_stderr(), "quarnelle-mcp: 启动 (source=" + c.label + ")\n");
    ASSERT_FALSE(fake_.requests().empty());
    EXPECT_EQ(fake_.requests().back().json["source"], c.label);
  }
}

TEST_F(StdioServer, KeepsServingWhenTheDesktopProgramIsNotRunning) {
  const auto file = dir_.write("down.json", testing::endpoint_file_json("http://127.0.0.1:1/mcp-rpc", "t"));
  McpProcess mcp({{"QUARNELLE_RPC_ENDPOINT", file.string()}});
  mcp.handshake();
  EXPECT_EQ(mcp.request(1, "tools/list")["result"]["tools"].size(), Catalogue::instance().tools().size());
  for (int id = 2; id < 4; ++id) {
    const json result = mcp.request(id, "tools/call", call_params("list_projects", {}))["result"];
    EXPECT_EQ(result["isError"], true);
    EXPECT_TRUE(result["content"][0]["text"].get<std::string>().starts_with("无法连接 Quarnelle 主应用（"));
  }
  EXPECT_EQ(mcp.request(4, "ping")["result"], json::object());
  EXPECT_EQ(mcp.wait_exit(), 0);
}

TEST_F(StdioServer, AnswersMalformedMessagesAndGoesOn) {
  McpProcess mcp(env_for_fake());
  mcp.send_line("{not json");
  EXPECT_EQ(mcp.read_message()->dump(),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  mcp.send_line(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
  EXPECT_EQ((*mcp.read_message())["error"]["code"], -32600);
  // Nesting deep enough to exhaust the stack when written back is refused.
  mcp.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
                std::string(200000, '[') + std::string(200000, ']') + "}}");
  EXPECT_EQ((*mcp.read_message())["error"]["code"], -32700);
  mcp.handshake();
  EXPECT_EQ(mcp.request("s-1", "no/such")["error"], json::parse(R"({"code":-32601,"message":"no/such"})"));
  // A second initialize is answered again.
  EXPECT_EQ(mcp.handshake()["result"]["serverInfo"]["name"], "quarnelle-mcp");
  EXPECT_EQ(mcp.wait_exit(), 0);
}

TEST_F(StdioServer, UndecodableArgumentsSendNothing) {
  McpProcess mcp(env_for_fake());
  mcp.handshake();
  const json refused = mcp.request(1, "tools/call", call_params("delete_chapter", {{"id", "7"}}));
  EXPECT_EQ(
      refused["error"],
      json::parse(
          R"({"code":-32602,"message":"failed to deserialize parameters: invalid type: string \"7\", expected i64"})"));
  // A key given twice, also inside a nested record, fails the call; the parsed
  // message alone would show only the last value.
  const std::vector<std::pair<std::string, std::string>> repeated = {
      {R"({"name":"delete_chapter","arguments":{"id":7,"id":8}})", "duplicate field `id`"},
      {R"({"name":"save_storyboard_from_draft","arguments":{"project_id":1,"chapter_id":2,)"
       R"("drafts":[{"scene":"a"},{"scene":"b","notes":"","scene":"c"}]}})",
       "duplicate field `scene`"},
  };
  for (const auto& [params, reason] : repeated) {
    mcp.send_line(R"({"jsonrpc":"2.0","id":"dup","method":"tools/call","params":)" + params + "}");
    const json expected{{"code", -32602}, {"message", "failed to deserialize parameters: " + reason}};
    EXPECT_EQ((*mcp.read_message())["error"], expected) << params;
  }
  EXPECT_FALSE(mcp.request(2, "tools/call", call_params("delete_chapter", {{"id", 7}}))["result"]["isError"]);
  ASSERT_EQ(fake_.requests().size(), 1u);
  EXPECT_EQ(fake_.requests()[0].json["args"], json::parse(R"({"id":7})"));
  EXPECT_EQ(mcp.wait_exit(), 0);
}

TEST_F(StdioServer, ServesCallsSideBySide) {
  McpProcess mcp(env_for_fake());
  mcp.handshake();
  fake_.hold();
  mcp.send(testing::jsonrpc_request(1, "tools/call", call_params("get_chapter", {{"chapter_id", 1}})));
  mcp.send(testing::jsonrpc_request(2, "tools/call", call_params("get_chapter", {{"chapter_id", 2}})));
  // Both calls reach the desktop program before either is answered.
  ASSERT_TRUE(fake_.wait_for_held(2));
  // Other requests are answered meanwhile.
  EXPECT_EQ(mcp.request(3, "ping")["result"], json::object());
  fake_.release();
  std::set<int> answered;
  for (int i = 0; i < 2; ++i) answered.insert((*mcp.read_message())["id"].get<int>());
  EXPECT_EQ(answered, (std::set<int>{1, 2}));
  EXPECT_EQ(mcp.wait_exit(), 0);
}

TEST_F(StdioServer, CancelledAndUnfinishedCallsGetNoAnswer) {
  McpProcess mcp(env_for_fake());
  mcp.handshake();
  fake_.hold();
  mcp.send(testing::jsonrpc_request(7, "tools/call", call_params("get_chapter", {{"chapter_id", 1}})));
  mcp.send(testing::jsonrpc_request(8, "tools/call", call_params("get_chapter", {{"chapter_id", 2}})));
  ASSERT_TRUE(fake_.wait_for_held(2));
  mcp.send({{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 7}}}});
  EXPECT_EQ(mcp.request(9, "ping")["result"], json::object());
  // The client goes away while call 8 is still open: the program ends anyway.
  EXPECT_EQ(mcp.wait_exit(), 0);
  fake_.release();
  EXPECT_EQ(mcp.stdout_seen().find(R"("id":7)"), std::string::npos);
  EXPECT_EQ(mcp.stdout_seen().find(R"("id":8)"), std::string::npos);
}

}  // namespace
}  // namespace quarnelle::mcp
