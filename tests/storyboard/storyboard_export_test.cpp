// The storyboard's text export through its command: the format choice, the
// exact Markdown and plain-text scripts (each shot closed by an empty line),
// the JSON records, and what happens to the destination.

#include <filesystem>
#include <fstream>

#include "shared/atomic_file.h"
#include "storyboard_fixture.h"

namespace quarnelle::testing {
namespace {

class StoryboardExport : public StoryboardTest {
 protected:
  // Seeds three shots: one with padded and blank values, one with no fields, and one whose
  // characters are all blank. The second and third take positions 1 and 2, hence the default
  // numbers 2 and 3. With the explicit 3 on the first shot, two shots carry the number 3 in the
  // expected scripts.
  void SetUp() override {
    new_shot({{"shot_no", 3},
              {"shot_type", " 近景 "},
              {"scene", "  "},
              {"characters", {" 林晓 ", "", "陈默"}},
              {"action", " 回头 "},
              {"dialogue", "谁？"},
              {"image_prompt", "雨夜"},
              {"emotion", "紧张"},
              {"notes", "不导出"}});
    new_shot();
    new_shot({{"scene", "街角"}, {"characters", {"  ", ""}}, {"narration", "风起\n"}, {"negative_prompt", "模糊"}});
  }
  // Writes to the same destination on each call, so within one test a later export has to replace
  // the earlier file completely.
  std::string exported(std::string_view format) const {
    const std::filesystem::path dest = out_ / "script.out";
    EXPECT_TRUE(ok("export_storyboard", {{"chapterId", chapter_}, {"format", format}, {"dest", dest.string()}})
                    .is_null());
    auto text = read_file_bytes(dest);
    EXPECT_TRUE(text);
    return text ? *text : std::string();
  }
  TempDir out_{"storyboard-export"};
};

// Values are trimmed and blank ones get no line. Blank names are dropped before joining, so " 林晓
// ", "" and "陈默" become "林晓、陈默". Emotion and notes are set on the first shot but don't appear in
// either script.
const std::string kMarkdown =
    "# 分镜脚本\n\n"
    "## 镜 3 · 近景\n\n"
    "- **角色**：林晓、陈默\n"
    "- **动作**：回头\n"
    "- **对白**：谁？\n"
    "- **出图提示词**：雨夜\n"
    "\n"
    "## 镜 2\n\n"
    "\n"
    "## 镜 3\n\n"
    "- **场景**：街角\n"
    "- **旁白**：风起\n"
    "- **反向提示词**：模糊\n"
    "\n";

// Here a scene goes into the heading after an ideographic space, while Markdown gives it a line of
// its own. The shot type stands in brackets.
const std::string kPlain =
    "镜 3\u3000[近景]\n"
    "角色：林晓、陈默\n"
    "动作：回头\n"
    "对白：谁？\n"
    "出图提示词：雨夜\n"
    "\n"
    "镜 2\n"
    "\n"
    "镜 3\u3000街角\n"
    "旁白：风起\n"
    "反向提示词：模糊\n"
    "\n";

TEST_F(StoryboardExport, TheFormatIsChosenByItsExactName) {
  // The JSON export must equal the list command's answer, indented by two.
  const std::string json = ok("list_storyboard_shots", {{"chapterId", chapter_}}).dump(2);
  struct Case {
    std::string format;
    const std::string* expected;
  };
  // Only "json" and "md" are recognised. Any other name here, including "JSON", "markdown" and the
  // empty text, falls back to plain text without an error.
  const std::vector<Case> cases = {
      {"json", &json}, {"md", &kMarkdown},       {"JSON", &kPlain}, {"markdown", &kPlain},
      {"Md", &kPlain}, {"", &kPlain},            {"txt", &kPlain},  {"plain", &kPlain},
  };
  for (const Case& c : cases) EXPECT_EQ(exported(c.format), *c.expected) << "format " << c.format;
  EXPECT_FALSE(json.ends_with('\n'));
  EXPECT_NE(json.find("\n  {\n    \"id\""), std::string::npos);  // two-space indentation
  // Unlike the scripts, the JSON carries the notes.
  EXPECT_NE(json.find("\"notes\": \"不导出\""), std::string::npos);
}

TEST_F(StoryboardExport, ShotsFollowTheStoryboardOrder) {
  // Turns positions 0, 1, 2 into 10, 9, 8, which reverses the order without touching ids or
  // numbers.
  exec("UPDATE storyboard_shot SET order_index = 10 - order_index");
  const std::string plain = exported("txt");
  EXPECT_TRUE(plain.starts_with("镜 3\u3000街角\n")) << plain;
  EXPECT_TRUE(plain.ends_with("出图提示词：雨夜\n\n")) << plain;
}

TEST_F(StoryboardExport, AnExistingFileIsReplacedAndNothingIsWrittenOnFailure) {
  const std::filesystem::path dest = out_ / "old.md";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the export runs.
  std::ofstream(dest) << "an older and much longer script that must not survive in part";
  ok("export_storyboard", {{"chapterId", chapter_}, {"format", "md"}, {"dest", dest.string()}});
  EXPECT_EQ(*read_file_bytes(dest), kMarkdown);

  const std::int64_t empty = new_chapter(work_, "空章");
  const std::filesystem::path untouched = out_ / "empty.md";
  expect_error(call("export_storyboard", {{"chapterId", empty}, {"format", "md"}, {"dest", untouched.string()}}),
               "INVALID_INPUT", "参数无效: 本章还没有分镜，无可导出");
  EXPECT_FALSE(std::filesystem::exists(untouched));
  // The destination now holds a good export. The refused call must leave it as it is, neither
  // emptied nor removed.
  ok("clear_chapter_storyboard", {{"chapterId", chapter_}});
  expect_error(call("export_storyboard", {{"chapterId", chapter_}, {"format", "md"}, {"dest", dest.string()}}),
               "INVALID_INPUT", "参数无效: 本章还没有分镜，无可导出");
  EXPECT_EQ(*read_file_bytes(dest), kMarkdown);

  // The cleared chapter needs a shot again, or the export would stop at the empty-chapter error
  // before it tries to write.
  new_shot({{"scene", "新"}});
  CommandReply reply = call("export_storyboard", {{"chapterId", chapter_},
                                                  {"format", "md"},
                                                  {"dest", (out_ / "missing-folder" / "a.md").string()}});
  ASSERT_EQ(reply.kind, CommandReplyKind::error);
  EXPECT_EQ(reply.value["code"], "IO_ERROR");
}

}  // namespace
}  // namespace quarnelle::testing
