// Arguments of the wrong JSON type over the real RPC host on 127.0.0.1: every
// tool refuses them naming the key, before it writes anything; absent or null
// optional arguments stay absent.

#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "rpc/rpc_host_fixture.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// "ok", or "<kind>: <message>" of a refused call.
std::string outcome_of(const HttpAnswer& answer) {
  ojson reply = ojson::parse(answer.body, nullptr, false);
  if (!reply.is_object()) return "unreadable: " + answer.body;
  if (reply.value("ok", false)) return "ok";
  return reply.value("kind", "") + ": " + reply.value("error", "");
}

class ArgumentTypes : public RpcHostTest {
 protected:
  ArgumentTypes() {
    exec(fmt::format("UPDATE project SET word_goal = 5000, genre = '武侠' WHERE id = {}", work_));
    chapter_ = new_chapter(work_, "第一章", "林晓在雨夜里奔跑。");
    character_ = data("create_character", {{"projectId", work_}, {"name", "林晓"}, {"traits", {"勇"}}})["id"];
    data("set_character_voice", {{"characterId", character_}, {"voiceId", "voice-1"}});
    for (const char* scene : {"街", "桥"}) {
      shots_.push_back(
          data("create_storyboard_shot",
               {{"projectId", work_}, {"chapterId", chapter_}, {"scene", scene}, {"characters", {"林晓"}}})["id"]);
    }
  }

  // Everything an AI client can change of the work, read back over the RPC.
  ojson stored_work() const {
    return {{"projects", data("list_projects")},
            {"chapters", data("list_chapters", {{"projectId", work_}})},
            {"characters", data("list_characters", {{"projectId", work_}})},
            {"timeline", data("list_timeline", {{"projectId", work_}})},
            {"worldbuilding", data("list_worldbuilding", {{"projectId", work_}})},
            {"shots", data("list_storyboard_shots", {{"chapterId", chapter_}})},
            {"versions", data("list_chapter_versions", {{"chapterId", chapter_}})},
            {"mediaTasks", data("list_chapter_media_tasks", {{"chapterId", chapter_}})},
            {"films", data("list_film_tasks", {{"chapterId", chapter_}})}};
  }

  TempDir outside_{"quarnelle-rpc-argument-types"};
  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = 0;
  std::int64_t character_ = 0;
  std::vector<std::int64_t> shots_;
};

TEST_F(ArgumentTypes, AWronglyTypedArgumentIsRefusedByNameAndNothingIsWritten) {
  const std::string package = (outside_.path() / "雨夜.zip").string();
  struct Case {
    const char* tool;
    ojson args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Texts.
      {"update_project", {{"id", work_}, {"title", 123}}, "error: 参数 title 必须是字符串"},
      {"update_chapter",
       {{"id", chapter_}, {"title", "新"}, {"outline", {{"a", 1}}}},
       "error: 参数 outline 必须是字符串"},
      {"set_character_voice", {{"characterId", character_}, {"voiceId", 7}}, "error: 参数 voiceId 必须是字符串"},
      {"create_project", {{"title", "新书"}, {"genre", {"武侠"}}}, "error: 参数 genre 必须是字符串"},
      {"list_projects", {{"search", 5}}, "error: 参数 search 必须是字符串"},
      // Integers, by the strict reader's rules: 3.0 and "3" are not integers.
      {"update_project", {{"id", work_}, {"title", "x"}, {"wordGoal", "abc"}}, "error: 参数 wordGoal 必须是整数"},
      {"update_project", {{"id", work_}, {"summary", "s"}, {"wordGoal", 3.0}}, "error: 参数 wordGoal 必须是整数"},
      {"update_chapter", {{"id", chapter_}, {"title", "新"}, {"orderIndex", "2"}}, "error: 参数 orderIndex 必须是整数"},
      {"update_storyboard_shot",
       {{"id", shots_[0]}, {"chapterId", chapter_}, {"dialogue", "新"}, {"shotNo", true}},
       "error: 参数 shotNo 必须是整数"},
      {"create_timeline",
       {{"projectId", work_}, {"timeLabel", "夜"}, {"event", "出逃"}, {"relatedChapterId", std::to_string(chapter_)}},
       "error: 参数 relatedChapterId 必须是整数"},
      {"ai_summarize_chapter", {{"chapterId", chapter_}, {"providerId", "1"}}, "error: 参数 providerId 必须是整数"},
      {"ai_suggest_topics", {{"idea", "雨夜"}, {"count", -1}}, "error: 参数 count 必须是非负整数"},
      {"ai_suggest_topics",
       {{"idea", "雨夜"}, {"count", 4294967299}},
       "error: 参数 count 必须是不超过 4294967295 的非负整数"},
      // Switches: only JSON true and false.
      {"save_storyboard_from_draft",
       {{"projectId", work_}, {"chapterId", chapter_}, {"drafts", {{{"scene", "新"}}}}, {"replace", "false"}},
       "error: 参数 replace 必须是布尔值"},
      {"export_project_package",
       {{"projectId", work_}, {"dest", package}, {"includeMedia", 0}},
       "error: 参数 includeMedia 必须是布尔值"},
      {"generate_chapter_images",
       {{"chapterId", chapter_}, {"overwrite", "true"}},
       "error: 参数 overwrite 必须是布尔值"},
      {"generate_shot_image", {{"shotId", shots_[0]}, {"setCurrent", "false"}}, "error: 参数 setCurrent 必须是布尔值"},
      {"build_story_context",
       {{"projectId", work_}, {"includePreceding", "no"}},
       "error: 参数 includePreceding 必须是布尔值"},
      // Lists: an array of elements of their type.
      {"update_character",
       {{"id", character_}, {"projectId", work_}, {"role", "主角"}, {"traits", "勇"}},
       "error: 参数 traits 必须是字符串数组"},
      {"create_character",
       {{"projectId", work_}, {"name", "沈青"}, {"traits", {"稳", 3}}},
       "error: 参数 traits 必须是字符串数组"},
      {"update_storyboard_shot",
       {{"id", shots_[0]}, {"chapterId", chapter_}, {"scene", "新"}, {"characters", "林晓"}},
       "error: 参数 characters 必须是字符串数组"},
      {"reorder_storyboard_shots",
       {{"chapterId", chapter_}, {"ids", {shots_[1], "x", shots_[0]}}},
       "error: 参数 ids 必须是整数数组"},
      // An object where a list or a text is read.
      {"ai_generate_character_prompt",
       {{"name", "林晓"}, {"traits", {{"a", 1}}}},
       "error: 参数 traits 必须是字符串数组"},
      {"create_chapter",
       {{"projectId", work_}, {"title", "二"}, {"outline", {{"text", "章纲"}}}},
       "error: 参数 outline 必须是字符串"},
  };
  const ojson before = stored_work();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.args.dump()));
    EXPECT_EQ(outcome_of(call_tool(c.tool, c.args)), c.expected);
    EXPECT_EQ(stored_work(), before);
  }
  EXPECT_FALSE(fs::exists(package));
  EXPECT_EQ(text(fmt::format("SELECT summary FROM chapter WHERE id = {}", chapter_)), "");
}

TEST_F(ArgumentTypes, AbsentOrNullOptionalArgumentsKeepWhatIsStored) {
  EXPECT_EQ(data("update_project", {{"id", work_}, {"title", "新名"}, {"wordGoal", nullptr}, {"genre", nullptr}}),
            ojson({{"ok", true}}));
  const ojson project = data("get_project", {{"id", work_}});
  EXPECT_EQ(project["title"], "新名");
  EXPECT_EQ(project["word_goal"], 5000);
  EXPECT_EQ(project["genre"], "武侠");

  const ojson first = data("list_storyboard_shots", {{"chapterId", chapter_}})[0];
  data(
      "update_storyboard_shot",
      {{"id", shots_[0]}, {"chapterId", chapter_}, {"dialogue", "站住"}, {"characters", nullptr}, {"shotNo", nullptr}});
  const ojson shot = data("list_storyboard_shots", {{"chapterId", chapter_}})[0];
  EXPECT_EQ(shot["dialogue"], "站住");
  EXPECT_EQ(shot["characters"], ojson({"林晓"}));
  EXPECT_EQ(shot["shot_no"], first["shot_no"]);

  data("update_character", {{"id", character_}, {"projectId", work_}, {"role", "主角"}, {"traits", nullptr}});
  const ojson character = data("list_characters", {{"projectId", work_}})[0];
  EXPECT_EQ(character["role"], "主角");
  EXPECT_EQ(character["traits"], ojson({"勇"}));
  EXPECT_EQ(character["voice_id"], "voice-1");
}

// A client that fixes one argument at a time relies on the first bad one in
// the order the tool reads them being the one named.
TEST_F(ArgumentTypes, OfSeveralBadArgumentsTheFirstInReadingOrderIsNamed) {
  const std::string novel = (outside_.path() / "雨夜.txt").string();
  std::ofstream(novel) << "第一章 雨夜\n林晓在雨夜里奔跑。\n";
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
      {"import_novel", {{"title", "书"}, {"path", novel}, {"genre", 5}}, "error: 缺少参数 rule（非空字符串）"},
      {"import_novel",
       {{"title", "书"}, {"path", novel}, {"rule", "auto"}, {"genre", 5}, {"custom", 5}},
       "error: 参数 genre 必须是字符串"},
      {"import_split_preview", {{"path", novel}, {"custom", 5}}, "error: 缺少参数 rule（非空字符串）"},
      {"generate_shot_video", {{"lastFrameShotId", "1"}}, "error: 缺少参数 shotId（整数）"},
      {"generate_chapter_videos",
       {{"chapterId", chapter_}, {"linkNext", "yes"}, {"overwrite", "yes"}},
       "error: 参数 linkNext 必须是布尔值"},
      {"generate_chapter_audios",
       {{"chapterId", chapter_}, {"allowUnconfigured", "yes"}, {"overwrite", "yes"}},
       "error: 参数 allowUnconfigured 必须是布尔值"},
      {"list_media_tasks_for_shot", {{"kind", 5}}, "error: 缺少参数 shotId（整数）"},
      {"list_media_tasks_for_shot", {{"shotId", shots_[0]}, {"kind", 5}}, "error: 缺少参数 kind（非空字符串）"},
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
      {"check_script_facts",
       {{"scope", "text"}, {"chapterId", "1"}, {"productId", "1"}},
       "error: 参数 chapterId 必须是整数"},
      {"extract_product_points",
       {{"sourceText", "页面"}, {"providerId", "1"}, {"projectId", "1"}},
       "error: 参数 providerId 必须是整数"},
      {"extract_product_points",
       {{"sourceText", "页面"}, {"projectId", "1"}, {"productId", "1"}},
       "error: 参数 projectId 必须是整数"},
  };
  const ojson before = stored_work();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.args.dump()));
    EXPECT_EQ(outcome_of(call_tool(c.tool, c.args)), c.expected);
  }
  EXPECT_EQ(stored_work(), before);
}

}  // namespace
}  // namespace quarnelle::testing
