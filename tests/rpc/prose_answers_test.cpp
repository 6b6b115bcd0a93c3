// A vendor that answers in prose where the program asks for JSON: what each
// feature that reads the model's answer as JSON tells the person or the AI
// client, over the real RPC host on 127.0.0.1 (the tools quarnelle-mcp
// serves) and through the window's commands.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/rpc_host_fixture.h"
#include "shared/unicode.h"
#include "support/fake_vendor.h"

namespace quarnelle::testing {
namespace {

class ProseAnswers : public RpcHostTest {
 protected:
  ProseAnswers() { new_provider("chat", vendor.url("/v1"), "fake-model", "sk-chat"); }

  // The message of a refused call, or "ok".
  std::string rpc_failure(std::string_view tool, const ojson& args) const {
    const ojson reply = ojson::parse(call_tool(tool, args).body, nullptr, false);
    if (!reply.is_object()) return "unreadable reply";
    if (reply.value("ok", false)) return "ok";
    return reply.value("error", "");
  }

  FakeVendor vendor;
  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = new_chapter(work_, "第一章", "林晓在雨夜里奔跑，青衫尽湿。");
};

// Every feature says in words what it expected and quotes the start of the
// answer whole characters at a time, never the JSON reader's internals (its
// position text quotes the byte it stopped at, half a character).
TEST_F(ProseAnswers, EveryJsonReadingFeatureSaysWhatItExpected) {
  exec("INSERT INTO product (name) VALUES ('充电宝')");
  exec(fmt::format("UPDATE project SET product_id = (SELECT MAX(id) FROM product) WHERE id = {}", work_));
  const std::int64_t flagged = new_chapter(work_, "第二章", "开场。这是最好的杯子！结尾");
  const std::string piece = "嗯好的，这一章节奏紧凑，人物动机也清楚。";
  ASSERT_EQ(count_scalar_values(piece), 20u);
  std::string prose;
  for (int i = 0; i < 11; ++i) prose += piece;
  std::string excerpt;
  for (int i = 0; i < 10; ++i) excerpt += piece;
  excerpt += "…";
  vendor.set_default_reply(prose);

  struct Case {
    std::string label;
    std::string expected;
    std::string tool;  // empty: the window's alone
    ojson args;
    std::string command;
    ojson request;
  };
  const ojson chapter_ids = {{"projectId", work_}, {"chapterId", chapter_}};
  const ojson chapter_request = {{"project_id", work_}, {"chapter_id", chapter_}};
  const std::vector<Case> cases = {
      {"审校结果", "审校意见的 JSON 数组", "ai_review_chapter", chapter_ids, "ai_review_chapter", chapter_request},
      {"一致性检查", "冲突条目的 JSON 数组", "ai_check_consistency", chapter_ids, "ai_check_consistency",
       chapter_request},
      {"选题", "选题列表的 JSON 数组", "ai_suggest_topics", nullptr, "ai_suggest_topics", ojson::object()},
      {"角色卡",
       "角色卡的 JSON 对象",
       "ai_generate_character",
       {{"name", "林晓"}},
       "ai_generate_character",
       {{"name", "林晓"}}},
      {"设定草稿",
       "设定草稿的 JSON 对象",
       "ai_suggest_settings",
       {{"premise", "少年剑客复仇"}},
       "ai_suggest_settings",
       {{"premise", "少年剑客复仇"}}},
      {"世界观草稿",
       "世界观词条的 JSON 对象",
       "ai_generate_worldbuilding",
       {{"term", "青州"}},
       "ai_generate_worldbuilding",
       {{"term", "青州"}}},
      {"时间线草稿",
       "时间线事件的 JSON 对象",
       "ai_generate_timeline_event",
       {{"label", "元年"}},
       "ai_generate_timeline_event",
       {{"label", "元年"}}},
      {"设定提取",
       "设定草稿的 JSON 对象",
       "ai_extract_settings",
       {{"text", "林晓握紧长剑。"}},
       "ai_extract_settings",
       {{"text", "林晓握紧长剑。"}}},
      {"作品信息",
       "作品信息的 JSON 对象",
       "ai_suggest_blurb",
       {{"projectId", work_}},
       "ai_suggest_blurb",
       {{"project_id", work_}}},
      {"分镜", "分镜列表的 JSON 数组", "ai_generate_storyboard", chapter_ids, "ai_generate_storyboard",
       chapter_request},
      {"提炼卖点",
       "卖点列表的 JSON 数组",
       "extract_product_points",
       {{"sourceText", "口红，色号齐全。"}},
       "ai_extract_product_points",
       {{"source_text", "口红，色号齐全。"}}},
      {"事实核对",
       "核对结果的 JSON 数组",
       "",
       nullptr,
       "ai_review_facts",
       {{"scope", {{"kind", "chapter"}, {"chapter_id", chapter_}}}}},
      {"改写建议",
       "改写建议的 JSON 数组",
       "",
       nullptr,
       "ai_suggest_compliance_rewrite",
       {{"project_id", work_},
        {"source", {{"kind", "chapter"}, {"chapter_id", flagged}}},
        {"utf16_start", 5},
        {"utf16_end", 7},
        {"term", "最好"}}},
  };
  auto check = [&](const Case& c, const std::string& how, const std::string& message) {
    SCOPED_TRACE(how);
    EXPECT_NE(message.find(fmt::format(
                  "{}解析失败（已修复重试）: 模型的回答不是预期的格式（应为{}）；模型原文: ", c.label, c.expected)),
              std::string::npos)
        << message;
    EXPECT_TRUE(message.ends_with(excerpt)) << message;
    EXPECT_TRUE(is_valid_utf8(message)) << message;
    EXPECT_EQ(message.find("\xEF\xBF\xBD"), std::string::npos) << message;
    EXPECT_EQ(message.find("last read"), std::string::npos) << message;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.tool.empty()) check(c, "over the RPC: " + c.tool, rpc_failure(c.tool, c.args));
    const CommandReply reply = call(c.command, {{"request", c.request}});
    ASSERT_EQ(reply.kind, CommandReplyKind::error) << reply.value.dump();
    EXPECT_EQ(reply.value.value("code", ""), "INTERNAL");
    check(c, "in the window: " + c.command, reply.value.value("message", ""));
  }
}

}  // namespace
}  // namespace quarnelle::testing
