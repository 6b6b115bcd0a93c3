// A call with more than one bad argument over the real RPC host on 127.0.0.1:
// the answer names the first of them in the order the tool reads its
// arguments, as a client fixing one argument at a time relies on, and
// nothing is written.

#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "rpc/rpc_host_fixture.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

// "<kind>: <message>" of a refused call; "ok" when it was not refused.
std::string refusal_of(const HttpAnswer& answer) {
  ojson reply = ojson::parse(answer.body, nullptr, false);
  if (!reply.is_object()) return "unreadable: " + answer.body;
  if (reply.value("ok", false)) return "ok";
  return reply.value("kind", "") + ": " + reply.value("error", "");
}

class ArgumentOrder : public RpcHostTest {
 protected:
  ArgumentOrder() { std::ofstream(novel_) << "第一章 雨夜\n林晓在雨夜里奔跑。\n"; }

  TempDir outside_{"quarnelle-rpc-argument-order"};
  const std::string novel_ = (outside_.path() / "雨夜.txt").string();
  std::int64_t work_ = new_work("雨夜");
};

TEST_F(ArgumentOrder, TheFirstBadArgumentInReadingOrderIsTheOneNamed) {
  struct Case {
    const char* tool;
    ojson args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"export_novel", {{"format", 5}, {"dest", 5}}, "error: 缺少参数 projectId（整数）"},
      {"export_novel", {{"projectId", work_}, {"dest", 5}}, "error: 缺少参数 format（非空字符串）"},
      {"export_project_package",
       {{"projectId", work_}, {"includeMedia", "yes"}, {"dest", 5}},
       "error: 参数 includeMedia 必须是布尔值"},
      {"import_novel", {{"path", 5}, {"rule", 5}}, "error: 缺少参数 title（非空字符串）"},
      {"import_novel", {{"title", "书"}, {"rule", 5}}, "error: 缺少参数 path（非空字符串）"},
      {"import_novel", {{"title", "书"}, {"path", novel_}, {"genre", 5}}, "error: 缺少参数 rule（非空字符串）"},
      {"import_novel",
       {{"title", "书"}, {"path", novel_}, {"rule", "auto"}, {"genre", 5}, {"custom", 5}},
       "error: 参数 genre 必须是字符串"},
      {"import_split_preview", {{"path", novel_}, {"custom", 5}}, "error: 缺少参数 rule（非空字符串）"},
      {"generate_shot_video", {{"lastFrameShotId", "1"}}, "error: 缺少参数 shotId（整数）"},
      {"generate_chapter_videos",
       {{"chapterId", 1}, {"linkNext", "yes"}, {"overwrite", "yes"}},
       "error: 参数 linkNext 必须是布尔值"},
      {"generate_chapter_audios",
       {{"chapterId", 1}, {"allowUnconfigured", "yes"}, {"overwrite", "yes"}},
       "error: 参数 allowUnconfigured 必须是布尔值"},
      {"list_media_tasks_for_shot", {{"kind", 5}}, "error: 缺少参数 shotId（整数）"},
      {"list_media_tasks_for_shot", {{"shotId", 1}, {"kind", 5}}, "error: 缺少参数 kind（非空字符串）"},
      {"import_shot_image", {{"srcPath", 5}}, "error: 缺少参数 shotId（整数）"},
      {"generate_shot_image", {{"setCurrent", "no"}}, "error: 缺少参数 shotId（整数）"},
      {"generate_character_ref_image", {{"promptOverride", 5}}, "error: 缺少参数 characterId（整数）"},
      {"generate_chapter_images", {{"chapterId", "1"}, {"overwrite", "yes"}}, "error: 缺少参数 chapterId（整数）"},
      {"ai_summarize_chapter", {{"providerId", "1"}}, "error: 缺少参数 chapterId（整数）"},
      {"build_story_context",
       {{"projectId", work_}, {"chapterId", "1"}, {"includePreceding", "no"}, {"settingsBudget", -1}},
       "error: 参数 chapterId 必须是整数"},
      {"build_story_context",
       {{"projectId", work_}, {"includePreceding", "no"}, {"settingsBudget", -1}},
       "error: 参数 includePreceding 必须是布尔值"},
      {"check_compliance", {{"projectId", "1"}, {"includeIgnored", "yes"}}, "error: 缺少参数 scope（非空字符串）"},
      {"check_compliance",
       {{"scope", "text"}, {"shotId", "1"}, {"productId", "1"}, {"includeIgnored", "yes"}},
       "error: 参数 shotId 必须是整数"},
      {"check_script_facts", {{"scope", "text"}, {"chapterId", "1"}, {"productId", "1"}}, "error: 参数 chapterId 必须是整数"},
      {"extract_product_points",
       {{"sourceText", "页面"}, {"providerId", "1"}, {"projectId", "1"}},
       "error: 参数 providerId 必须是整数"},
      {"extract_product_points",
       {{"sourceText", "页面"}, {"projectId", "1"}, {"productId", "1"}},
       "error: 参数 projectId 必须是整数"},
  };
  const ojson works = data("list_projects");
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.args.dump()));
    EXPECT_EQ(refusal_of(call_tool(c.tool, c.args)), c.expected);
  }
  EXPECT_EQ(data("list_projects"), works);
}

}  // namespace
}  // namespace quarnelle::testing
