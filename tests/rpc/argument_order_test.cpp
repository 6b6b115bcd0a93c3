// A call with several missing or wrongly typed arguments is answered about
// the first one its tool reads, whichever order the client wrote them in, so
// a client that mends the named one and retries is led through them in one
// stable order. The cases are tools that read their arguments in several
// steps (the thing they act on, then its values, then an option).

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "rpc/tool_fixture.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

class ArgumentOrder : public ToolTest {
 protected:
  ArgumentOrder() { std::ofstream(novel_) << "第一章 雨夜\n林晓在雨夜里奔跑。\n"; }

  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = new_chapter(work_, "第一章");
  // A novel outside the data folder, for the imports that read a local file
  // between their other arguments.
  TempDir outside_{"quarnelle-rpc-argument-order"};
  const std::string novel_ = (outside_.path() / "雨夜.txt").string();
};

TEST_F(ArgumentOrder, TheFirstArgumentReadIsTheOneNamed) {
  struct Case {
    const char* tool;
    ojson args;
    std::string expected;
  };
  const ojson drafts = ojson::array({{{"scene", "街"}}});
  const std::vector<Case> cases = {
      // The chapter, then its columns in the order volume, title, outline, order.
      {"update_chapter", {{"orderIndex", "2"}, {"title", 1}}, "error: 缺少参数 id（整数）"},
      {"update_chapter", {{"orderIndex", "2"}, {"title", 1}, {"id", chapter_}}, "error: 参数 title 必须是字符串"},
      {"update_chapter", {{"orderIndex", "2"}, {"outline", 1}, {"id", chapter_}}, "error: 参数 outline 必须是字符串"},
      {"create_chapters_from_outline", {{"outline", "  "}}, "error: 缺少参数 projectId（整数）"},
      {"create_chapters_from_outline",
       {{"outline", "  "}, {"projectId", work_}},
       "error: 缺少参数 outline（非空字符串）"},
      // The work, then its columns, then the cover.
      {"update_project", {{"coverPath", 1}, {"title", 1}}, "error: 缺少参数 id（整数）"},
      {"update_project", {{"coverPath", 1}, {"styleSample", 1}, {"id", work_}}, "error: 参数 styleSample 必须是字符串"},
      {"update_project", {{"coverPath", 1}, {"id", work_}}, "error: 参数 coverPath 必须是字符串"},
      // An entry, then its work, then its fields.
      {"update_character", {{"name", 1}, {"projectId", work_}}, "error: 缺少参数 id（整数）"},
      {"update_character", {{"name", 1}, {"id", 1}}, "error: 缺少参数 projectId（整数）"},
      {"update_worldbuilding", {{"term", 1}, {"projectId", "x"}, {"id", 1}}, "error: 缺少参数 projectId（整数）"},
      {"update_timeline", {{"event", 1}, {"projectId", work_}, {"id", 1}}, "error: 参数 event 必须是字符串"},
      // The chapter and its work, the drafts, then the switch and the source.
      {"save_storyboard_from_draft", {{"replace", "x"}, {"chapterId", chapter_}}, "error: 缺少参数 projectId（整数）"},
      {"save_storyboard_from_draft",
       {{"replace", "x"}, {"chapterId", chapter_}, {"projectId", work_}},
       "error: 缺少参数 drafts（分镜草稿数组）"},
      {"save_storyboard_from_draft",
       {{"source", 1}, {"replace", "x"}, {"drafts", drafts}, {"chapterId", chapter_}, {"projectId", work_}},
       "error: 参数 replace 必须是布尔值"},
      {"save_storyboard_from_draft",
       {{"source", 1}, {"drafts", drafts}, {"chapterId", chapter_}, {"projectId", work_}},
       "error: 参数 source 必须是字符串"},
      // A shot's fields before its source; a shot named before its chapter.
      {"create_storyboard_shot",
       {{"source", 1}, {"scene", 1}, {"chapterId", chapter_}, {"projectId", work_}},
       "error: 参数 scene 必须是字符串"},
      {"create_storyboard_shot",
       {{"source", 1}, {"chapterId", chapter_}, {"projectId", work_}},
       "error: 参数 source 必须是字符串"},
      {"update_storyboard_shot", {{"chapterId", chapter_}}, "error: 缺少参数 id（整数）"},
      {"update_storyboard_shot", {{"id", 1}}, "error: 缺少参数 chapterId（整数）"},
      {"set_current_shot_image", {{"imageId", 1}}, "error: 缺少参数 shotId（整数）"},
      {"set_current_shot_image", {{"shotId", 1}}, "error: 缺少参数 imageId（整数）"},
      // An import: the file, then the text, the sheet and the header switch.
      {"parse_storyboard_import",
       {{"hasHeader", "x"}, {"text", 1}, {"filePath", 1}},
       "error: 参数 filePath 必须是字符串"},
      {"parse_storyboard_import", {{"hasHeader", "x"}, {"sheet", 1}, {"text", 1}}, "error: 参数 text 必须是字符串"},
      {"parse_storyboard_import", {{"hasHeader", "x"}, {"sheet", 1}}, "error: 参数 sheet 必须是字符串"},
      {"parse_storyboard_import", {{"hasHeader", "x"}, {"text", "a"}}, "error: 参数 hasHeader 必须是布尔值"},
      // A setter's owner, then its value.
      {"set_project_art_style", {{"artStyle", 1}}, "error: 缺少参数 projectId（整数）"},
      {"set_project_style_prompt", {{"stylePrompt", 1}, {"projectId", work_}}, "error: 参数 stylePrompt 必须是字符串"},
      {"set_character_image_prompt", {{"imagePrompt", 1}}, "error: 缺少参数 characterId（整数）"},
      {"set_character_voice_style", {{"voiceStyle", 1}, {"characterId", 1}}, "error: 参数 voiceStyle 必须是字符串"},
      // The product, before the fields it is given.
      {"upsert_product", {{"name", 1}, {"productId", "1"}}, "error: 参数 productId 必须是整数"},
      // A work, then its format or option, then the destination.
      {"export_novel", {{"format", 5}, {"dest", 5}}, "error: 缺少参数 projectId（整数）"},
      {"export_novel", {{"projectId", work_}, {"dest", 5}}, "error: 缺少参数 format（非空字符串）"},
      {"export_project_package",
       {{"projectId", work_}, {"includeMedia", "yes"}, {"dest", 5}},
       "error: 参数 includeMedia 必须是布尔值"},
      // A novel's title, its local file, then its rule, genre and own rule.
      {"import_novel", {{"path", 5}, {"rule", 5}}, "error: 缺少参数 title（非空字符串）"},
      {"import_novel", {{"title", "书"}, {"rule", 5}}, "error: 缺少参数 path（非空字符串）"},
      {"import_novel", {{"title", "书"}, {"path", novel_}, {"genre", 5}}, "error: 缺少参数 rule（非空字符串）"},
      {"import_novel",
       {{"title", "书"}, {"path", novel_}, {"rule", "auto"}, {"genre", 5}, {"custom", 5}},
       "error: 参数 genre 必须是字符串"},
      {"import_split_preview", {{"path", novel_}, {"custom", 5}}, "error: 缺少参数 rule（非空字符串）"},
      // A shot or chapter, then its options; a shot before its local file.
      {"generate_shot_video", {{"lastFrameShotId", "1"}}, "error: 缺少参数 shotId（整数）"},
      {"generate_chapter_videos",
       {{"chapterId", chapter_}, {"linkNext", "yes"}, {"overwrite", "yes"}},
       "error: 参数 linkNext 必须是布尔值"},
      {"generate_chapter_audios",
       {{"chapterId", chapter_}, {"allowUnconfigured", "yes"}, {"overwrite", "yes"}},
       "error: 参数 allowUnconfigured 必须是布尔值"},
      {"list_media_tasks_for_shot", {{"kind", 5}}, "error: 缺少参数 shotId（整数）"},
      {"list_media_tasks_for_shot", {{"shotId", 1}, {"kind", 5}}, "error: 缺少参数 kind（非空字符串）"},
      {"import_shot_image", {{"srcPath", 5}}, "error: 缺少参数 shotId（整数）"},
      {"generate_shot_image", {{"setCurrent", "no"}}, "error: 缺少参数 shotId（整数）"},
      {"generate_character_ref_image", {{"promptOverride", 5}}, "error: 缺少参数 characterId（整数）"},
      {"generate_chapter_images", {{"chapterId", "1"}, {"overwrite", "yes"}}, "error: 缺少参数 chapterId（整数）"},
      // The chapter or work, then the options of the writing aids.
      {"ai_summarize_chapter", {{"providerId", "1"}}, "error: 缺少参数 chapterId（整数）"},
      {"build_story_context",
       {{"projectId", work_}, {"chapterId", "1"}, {"includePreceding", "no"}, {"settingsBudget", -1}},
       "error: 参数 chapterId 必须是整数"},
      {"build_story_context",
       {{"projectId", work_}, {"includePreceding", "no"}, {"settingsBudget", -1}},
       "error: 参数 includePreceding 必须是布尔值"},
      // A check's scope, its ids in the order work, chapter, shot, product, then its switch.
      {"check_compliance", {{"projectId", "1"}, {"includeIgnored", "yes"}}, "error: 缺少参数 scope（非空字符串）"},
      {"check_compliance",
       {{"scope", "text"}, {"shotId", "1"}, {"productId", "1"}, {"includeIgnored", "yes"}},
       "error: 参数 shotId 必须是整数"},
      {"check_script_facts",
       {{"scope", "text"}, {"chapterId", "1"}, {"productId", "1"}},
       "error: 参数 chapterId 必须是整数"},
      // The page's text, then the provider, work and product.
      {"extract_product_points",
       {{"sourceText", "页面"}, {"providerId", "1"}, {"projectId", "1"}},
       "error: 参数 providerId 必须是整数"},
      {"extract_product_points",
       {{"sourceText", "页面"}, {"projectId", "1"}, {"productId", "1"}},
       "error: 参数 projectId 必须是整数"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.args.dump()));
    EXPECT_EQ(failure(c.tool, c.args), c.expected);
  }
}

}  // namespace
}  // namespace quarnelle::testing
