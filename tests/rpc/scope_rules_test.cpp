// The rights engine on a fixture database: every scope rule, the way an
// argument is traced back to its works, the type refusals, the read-only
// categories, and the order of the checks in the dispatcher.

#include <vector>

#include "rpc/dispatcher.h"
#include "rpc/scope_check.h"
#include "rpc/tool_table.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

using rpc::RpcCaller;

// One wording covers an object out of scope, a binned work, a missing id and a product bound to no
// live work, so the answer does not tell a scoped token which ids exist.
constexpr const char* kObjectDenied = "该令牌限定了作品范围，无权访问此对象（对象不存在时同样拒绝）";

// Works 1 and 2 (and a binned work 3); chapter 10 in work 1, chapter 20 in
// work 2; shot 100 of work 1 and chapter 10; shot 101 of work 1 whose chapter
// lies in work 2; character 7 of work 1; version 50 of chapter 10; image 60
// of shot 100; product 1 bound to works 1 and 2, product 2 bound to work 4
// only, product 3 bound to none; point 80 of product 2, point 81 of product 1.
class ScopeRules : public WorkTest {
 protected:
  ScopeRules() {
    exec("INSERT INTO product (id, name) VALUES (1, 'p1'), (2, 'p2'), (3, 'p3')");
    exec("INSERT INTO project (id, title, product_id) VALUES (1, 'a', 1), (2, 'b', 1), (3, 'c', 3), (4, 'd', 2)");
    // Work 3 stays bound to product 3 but is in the bin, and such a binding does not count:
    // product 3 is refused even to the scope {1, 2, 3}.
    exec("UPDATE project SET deleted_at = datetime('now') WHERE id = 3");
    exec("INSERT INTO chapter (id, project_id, title) VALUES (10, 1, 'c10'), (20, 2, 'c20')");
    // Shot 101 leads to two works, work 1 by its own project_id and work 2 through chapter 20, and
    // a token needs both in scope: {1} is refused, {1, 2} passes.
    exec("INSERT INTO storyboard_shot (id, project_id, chapter_id) VALUES (100, 1, 10), (101, 1, 20)");
    exec("INSERT INTO character (id, project_id, name) VALUES (7, 1, 'x')");
    exec("INSERT INTO chapter_version (id, chapter_id) VALUES (50, 10)");
    exec("INSERT INTO shot_image (id, shot_id, path) VALUES (60, 100, 'storyboard_images/a.png')");
    exec("INSERT INTO product_point (id, product_id, text) VALUES (80, 2, 't'), (81, 1, 't')");
  }

  // An empty set is still a scope, one that holds no work; a caller without a limit has
  // std::nullopt instead.
  static RpcCaller scoped(std::set<std::int64_t> scope, bool read_only = false) {
    return RpcCaller{"scoped", true, read_only, std::move(scope)};
  }

  // "" when allowed, else "<kind>: <message>".
  std::string verdict(const RpcCaller& caller, std::string_view tool, const ojson& args) const {
    // Only the checks run here, not the tool, so the cases can name writing tools and leave out
    // arguments. The entry is null for an unknown name, so the name is passed as well for the
    // refusal to quote.
    auto checked = rpc::check_scope_rule(app.state().db, args, caller, rpc::find_rpc_tool(tool), tool);
    if (checked) {
      const rpc::RpcTool* entry = rpc::find_rpc_tool(tool);
      // An unknown name has no entry and so no category to check; the dereference needs this null
      // test.
      if (entry) checked = rpc::check_read_only(caller, *entry);
    }
    if (checked) return "";
    return std::string(rpc::rpc_error_kind_name(checked.error().kind)) + ": " + checked.error().message;
  }
};

TEST_F(ScopeRules, TableHoldsEachToolOnce) {
  auto table = rpc::rpc_tool_table();
  ASSERT_FALSE(table.empty());
  std::set<std::string_view> names;
  for (const auto& tool : table) names.insert(tool.name);
  EXPECT_EQ(names.size(), table.size());
  // Lookup respects case: list_projects is a tool, List_projects is not.
  EXPECT_EQ(rpc::find_rpc_tool("List_projects"), nullptr);
}

TEST_F(ScopeRules, ScopedTokensMeetTheRuleOfEachTool) {
  const std::string denied = "denied: 该令牌限定了作品范围，";
  struct Case {
    const char* tool;
    ojson args;
    std::set<std::int64_t> scope;
    std::string expected;
  };
  // A missing argument is refused only where its absence widens the call, as with productId;
  // get_chapter without arguments passes. A filePath that is null, empty or only blanks and quotes
  // counts as not given, while the number 3 counts as given. Ids must be JSON integers: 10.0 and
  // "5" are refused, not converted. In a list each id counts: with scope {1}, ids {100} pass, but
  // {100, 101} are refused since 101 also leads to work 2. The providerId 12345 is checked for its
  // type only.
  const std::vector<Case> cases = {
      {"ffmpeg_status", nullptr, {}, ""},
      {"list_projects", nullptr, {}, ""},
      {"create_project",
       {{"title", "x"}},
       {1},
       denied + "不能调用「create_project」：它会新建作品，而令牌的作品范围不可变，新作品必然在范围外"},
      {"no_such_tool", nullptr, {1}, denied + "工具「no_such_tool」未在范围表登记，默认拒绝"},
      {"parse_storyboard_import", {{"filePath", ""}}, {1}, ""},
      {"parse_storyboard_import", {{"filePath", " \"\" "}}, {1}, ""},
      {"parse_storyboard_import", {{"filePath", nullptr}}, {1}, ""},
      {"parse_storyboard_import",
       {{"filePath", "/tmp/a.csv"}},
       {1},
       denied + "「parse_storyboard_import」不能带 filePath：filePath 会读出本机文件内容，请改用 text 参数传入内容"},
      {"parse_storyboard_import",
       {{"filePath", 3}},
       {1},
       denied + "「parse_storyboard_import」不能带 filePath：filePath 会读出本机文件内容，请改用 text 参数传入内容"},
      {"upsert_product",
       {{"name", "x"}},
       {1},
       denied +
           "「upsert_product」必须带 productId：不带 productId 就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品"},
      {"upsert_product",
       {{"productId", nullptr}},
       {1, 2},
       denied +
           "「upsert_product」必须带 productId：不带 productId 就是新建商品，而新建的商品不属于任何范围内作品；只能更新已被范围内作品绑定的商品"},
      // Product 1 is bound to works 1 and 2: every binding for a write, one for a read.
      {"upsert_product", {{"productId", 1}}, {1}, std::string("denied: ") + kObjectDenied},
      {"upsert_product", {{"productId", 1}}, {1, 2}, ""},
      {"get_product", {{"productId", 1}}, {1}, ""},
      {"get_product", {{"productId", 3}}, {1, 2, 3}, std::string("denied: ") + kObjectDenied},
      {"upsert_product", {{"productId", 3}}, {1, 2}, std::string("denied: ") + kObjectDenied},
      // Points: skipped when not objects or without id; a point of a product out of scope refuses.
      {"upsert_product",
       {{"productId", 2}, {"points", {1, {{"id", nullptr}}, {{"text", "n"}}, {{"id", 80}}}}},
       {4},
       ""},
      {"upsert_product", {{"productId", 2}, {"points", {{{"id", 81}}}}}, {4}, std::string("denied: ") + kObjectDenied},
      {"upsert_product",
       {{"productId", 2}, {"points", {{{"id", "80"}}}}},
       {4},
       denied + "参数 id 必须是整数 id（收到字符串）"},
      {"get_chapter", {{"id", 10}}, {1}, ""},
      {"get_chapter", {{"id", 20}}, {1}, std::string("denied: ") + kObjectDenied},
      {"get_chapter", {{"id", 999}}, {1}, std::string("denied: ") + kObjectDenied},
      {"get_chapter", {{"id", "5"}}, {1}, denied + "参数 id 必须是整数 id（收到字符串）"},
      {"get_chapter", {{"id", 10.0}}, {1}, denied + "参数 id 必须是整数 id（收到非整数的数字）"},
      {"get_chapter", {{"id", true}}, {1}, denied + "参数 id 必须是整数 id（收到布尔）"},
      {"get_chapter", nullptr, {1}, ""},
      {"get_project", {{"id", 3}}, {1, 3}, std::string("denied: ") + kObjectDenied},
      {"get_project", {{"id", 2}}, {1}, std::string("denied: ") + kObjectDenied},
      {"list_storyboard_shots", {{"chapterId", 10}}, {}, std::string("denied: ") + kObjectDenied},
      // A shot of work 1 whose chapter lies in work 2.
      {"list_shot_images", {{"shotId", 101}}, {1}, std::string("denied: ") + kObjectDenied},
      {"list_shot_images", {{"shotId", 101}}, {1, 2}, ""},
      {"delete_shot_image", {{"imageId", 60}}, {1}, ""},
      {"get_chapter_version", {{"versionId", 50}}, {2}, std::string("denied: ") + kObjectDenied},
      {"reorder_storyboard_shots",
       {{"chapterId", 10}, {"ids", {100, 101}}},
       {1},
       std::string("denied: ") + kObjectDenied},
      {"reorder_storyboard_shots", {{"chapterId", 10}, {"ids", {100}}}, {1}, ""},
      {"reorder_storyboard_shots", {{"ids", {{"a", 1}}}}, {1}, denied + "参数 ids 必须是整数 id（收到对象）"},
      {"reorder_storyboard_shots", {{"ids", "100"}}, {1}, denied + "参数 ids 必须是整数 id（收到字符串）"},
      {"ai_suggest_topics", {{"providerId", 12345}}, {1}, ""},
      {"ai_suggest_topics", {{"providerId", "x"}}, {1}, denied + "参数 providerId 必须是整数 id（收到字符串）"},
      {"set_character_voice", {{"characterId", 7}}, {2}, std::string("denied: ") + kObjectDenied},
  };
  // scoped leaves read_only false, so the refusals here come from the scope rule. With EXPECT, one
  // failing row does not hide the rows after it.
  for (const Case& c : cases)
    EXPECT_EQ(verdict(scoped(c.scope), c.tool, c.args), c.expected) << c.tool << " " << c.args.dump();
}

TEST_F(ScopeRules, ReadOnlyTokensMayCallReadToolsOnly) {
  // Without a scope the first check lets these calls through, so the refusals that follow come
  // from the tool's category.
  RpcCaller read_only{"ro", true, true, std::nullopt};
  EXPECT_EQ(verdict(read_only, "get_project", {{"id", 1}}), "");
  EXPECT_EQ(verdict(read_only, "update_chapter", nullptr),
            "denied: 当前 token 为只读，无权执行写操作「update_chapter」");
  EXPECT_EQ(verdict(read_only, "export_novel", nullptr), "denied: 当前 token 为只读，无权执行写操作「export_novel」");
  EXPECT_EQ(verdict(read_only, "ai_suggest_topics", nullptr),
            "denied: 只读 token 无权调用 AI 工具「ai_suggest_topics」");
  // The category comes from the table entry, not from the name: this one begins with list_ yet is
  // refused as a media tool.
  EXPECT_EQ(verdict(read_only, "list_shot_images", nullptr),
            "denied: 只读 token 无权调用媒体生成工具「list_shot_images」");
  // The scope rule comes first.
  EXPECT_EQ(verdict(scoped({2}, true), "update_chapter", {{"id", 10}}), std::string("denied: ") + kObjectDenied);
}

TEST_F(ScopeRules, DispatcherChecksScopeThenNameThenRightsThenRuns) {
  // Folds both outcomes into one string, the answer's JSON text or "<kind>: <message>", so that
  // one comparison covers either.
  auto dispatch = [&](std::string_view tool, const ojson& args, const RpcCaller& caller) {
    auto result = rpc::dispatch_rpc_tool(app.state(), *app.handle(), tool, args, caller);
    if (result) return result->dump();
    return std::string(rpc::rpc_error_kind_name(result.error().kind)) + ": " + result.error().message;
  };
  // The same unknown name gets two answers: the local caller has no scope, passes the first check
  // and meets the name lookup, while a scoped token is stopped by the scope rule before the
  // lookup.
  EXPECT_EQ(dispatch("nope", nullptr, rpc::local_caller()), "error: 未知工具 nope");
  EXPECT_EQ(dispatch("nope", nullptr, scoped({1})),
            "denied: 该令牌限定了作品范围，工具「nope」未在范围表登记，默认拒绝");
  // Refused before any argument is read.
  EXPECT_EQ(dispatch("update_chapter", nullptr, RpcCaller{"ro", true, true, std::nullopt}),
            "denied: 当前 token 为只读，无权执行写操作「update_chapter」");
  // list_projects keeps the works in scope, in the tool's order.
  EXPECT_EQ(ojson::parse(dispatch("list_projects", nullptr, scoped({2, 9}))).size(), 1u);
  // Work 9 does not exist, so the scope {2, 9} leaves one row.
  EXPECT_EQ(ojson::parse(dispatch("list_projects", nullptr, scoped({2, 9})))[0]["id"], 2);
  // An empty scope lists nothing rather than everything.
  EXPECT_EQ(dispatch("list_projects", nullptr, scoped({})), "[]");
  // Four works less the binned work 3.
  EXPECT_EQ(ojson::parse(dispatch("list_projects", nullptr, rpc::local_caller())).size(), 3u);
}

}  // namespace
}  // namespace quarnelle::testing
