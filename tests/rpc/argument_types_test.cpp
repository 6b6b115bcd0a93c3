// Arguments of the wrong JSON type over the real RPC host on 127.0.0.1: every
// tool refuses them naming the key, before it writes anything; absent or null
// optional arguments stay absent.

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

}  // namespace
}  // namespace quarnelle::testing
