// Stored access tokens end to end: made, listed, revoked and deleted through
// the commands, presented to the host over HTTP, stamped when used, and named
// in the audit log.

#include <regex>

#include "rpc/rpc_host_fixture.h"
#include "services/mcp/mcp_tokens.h"
#include "shared/sha256.h"

namespace quarnelle::testing {
namespace {

// Commands run through ok and call manage the tokens, while data and call_tool present one to the
// host; SQL in between reads the stored rows or damages them on purpose.
class Tokens : public RpcHostTest {};

TEST_F(Tokens, CreatedTokensAreStoredOnlyAsTheirHash) {
  ojson created = ok("create_mcp_token", {{"name", "  Claude Code  "}, {"readOnly", false}});
  const std::string token = created["token"];
  // 43 characters of this alphabet carry 32 bytes: 256 bits at 6 bits a character, rounded up,
  // without padding.
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}")));
  ojson info = created["info"];
  EXPECT_TRUE(std::regex_match(info["id"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(info["name"], "Claude Code");
  EXPECT_EQ(info["project_ids"], nullptr);
  EXPECT_EQ(info["last_used_at"], nullptr);
  EXPECT_EQ(info["revoked"], false);
  std::vector<std::string> keys;
  for (auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "read_only", "project_ids", "created_at", "last_used_at",
                                            "revoked"}));
  EXPECT_EQ(text("SELECT token_hash FROM mcp_token"), sha256_hex(token));
  // An underscore in the token is a LIKE wildcard, which can only widen the match, so a count of 0
  // still shows that the plain token is not there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE token_hash LIKE '%" + token + "%'"), 0);

  expect_error(call("create_mcp_token", {{"name", "   "}, {"readOnly", false}}), "INVALID_INPUT",
               "参数无效: token 名称不能为空");
  // An empty list is stored as NULL, the same as no list; repeated ids are kept as given.
  ok("create_mcp_token", {{"name", "empty"}, {"readOnly", true}, {"projectIds", ojson::array()}});
  ok("create_mcp_token", {{"name", "twice"}, {"readOnly", true}, {"projectIds", {5, 5}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE name = 'empty' AND project_ids IS NULL"), 1);
  EXPECT_EQ(text("SELECT project_ids FROM mcp_token WHERE name = 'twice'"), "[5,5]");
  // A stored list that cannot be parsed reads as the empty list, not as null, so damage leaves the
  // token with no works instead of all of them.
  exec("UPDATE mcp_token SET project_ids = 'not json' WHERE name = 'empty'");
  for (const ojson& listed : ok("list_mcp_tokens")) {
    if (listed["name"] == "empty") {
      EXPECT_EQ(listed["project_ids"], ojson::array());
    }
  }
  EXPECT_EQ(ok("list_mcp_tokens").size(), 3u);
}

TEST_F(Tokens, StoredTokensAuthenticateAndAreStampedAuditedRevokedAndDeleted) {
  ojson created = ok("create_mcp_token", {{"name", "Cursor"}, {"readOnly", false}});
  const std::string token = created["token"];
  const std::string id = created["info"]["id"];
  EXPECT_EQ(data("list_projects", nullptr, token), ojson::array());
  EXPECT_EQ(last_audit()["source"], "Cursor");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_token WHERE last_used_at IS NOT NULL"), 1);

  // A marker value shows whether the refused call stamps the token: it must still read 'earlier'
  // after the 401.
  exec("UPDATE mcp_token SET last_used_at = 'earlier'");
  ok("revoke_mcp_token", {{"id", id}});
  // Revoking again, or revoking an unknown id, succeeds without an error.
  ok("revoke_mcp_token", {{"id", id}});
  EXPECT_EQ(ok("revoke_mcp_token", {{"id", "no-such-id"}}), nullptr);
  EXPECT_EQ(call_tool("list_projects", nullptr, token).status, 401);
  EXPECT_EQ(text("SELECT last_used_at FROM mcp_token"), "earlier");
  EXPECT_EQ(ok("list_mcp_tokens")[0]["revoked"], true);

  ok("delete_mcp_token", {{"id", id}});
  EXPECT_EQ(ok("list_mcp_tokens"), ojson::array());
  // The audit row keeps the name after its token is gone; the count stays at 1 because the 401
  // call left no row under it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mcp_audit WHERE source = 'Cursor'"), 1);
}

TEST_F(Tokens, RightsOfStoredTokensAreCheckedAndAudited) {
  std::int64_t mine = new_work("mine");
  std::int64_t other = new_work("other");
  const std::string scoped = new_token("scoped", false, {mine});
  const std::string read_only = new_token("reader", true);

  ojson listed = data("list_projects", nullptr, scoped);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], mine);

  // A refusal of rights is an answer to the tool call, sent with status 200 and ok false, unlike
  // the 401 a revoked token gets.
  HttpAnswer refused = call_tool("get_project", {{"id", other}}, scoped);
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.json(), (ojson{{"ok", false},
                                   {"kind", "denied"},
                                   {"error", "该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）"}}));
  ojson row = last_audit();
  EXPECT_EQ(row["source"], "scoped");
  EXPECT_EQ(row["ok"], false);
  EXPECT_EQ(row["kind"], "denied");

  EXPECT_EQ(data("get_project", {{"id", other}}, read_only)["title"], "other");
  HttpAnswer write = call_tool("create_chapter", {{"projectId", other}, {"title", "t"}}, read_only);
  EXPECT_EQ(write.json()["error"], "当前 token 为只读，无权执行写操作「create_chapter」");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chapter"), 0);

  // With its list damaged the token loses even its own work, so list_chapters on it is now denied.
  exec("UPDATE mcp_token SET project_ids = '[' WHERE name = 'scoped'");
  EXPECT_EQ(data("list_projects", nullptr, scoped), ojson::array());
  EXPECT_EQ(call_tool("list_chapters", {{"projectId", mine}}, scoped).json()["kind"], "denied");
}

TEST_F(Tokens, AuditListsTheNewestRowsFirstWithinTheLimit) {
  // 55 calls exceed the default limit of 50 by five; the last search is 54, which must come first.
  for (int i = 0; i < 55; ++i) data("list_projects", {{"search", std::to_string(i)}});
  ojson rows = ok("list_mcp_audit");
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[0]["args"], R"({"search":"54"})");
  EXPECT_EQ(rows[0]["kind"], nullptr);
  EXPECT_EQ(ok("list_mcp_audit", {{"limit", 0}}), ojson::array());
  // A negative limit lifts the cap and gives all 55 rows, while null means the default of 50.
  EXPECT_EQ(ok("list_mcp_audit", {{"limit", -1}}).size(), 55u);
  EXPECT_EQ(ok("list_mcp_audit", {{"limit", nullptr}}).size(), 50u);
}

}  // namespace
}  // namespace quarnelle::testing
