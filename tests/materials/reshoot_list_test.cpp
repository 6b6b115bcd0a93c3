// The reshoot list export: its checks, its folder and the exact bytes of its
// Markdown and CSV files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "material_fixture.h"
#include "services/materials/reshoot_list.h"
#include "shared/time_format.h"

namespace quarnelle::testing {
namespace {

// Exports the shots that need a reshoot to a stamped folder holding one Markdown and one CSV file,
// and compares reply, folder name and file contents with text spelled out here. The fixture sets
// up a work and a chapter, entry builds the items to export and export_list runs the command into
// a temporary destination. Folder name and export time are predicted from the fixture's clock,
// which must therefore not move between the export and the check. The wording of the reasons is
// tested on its own first, and the last test passes on the entries that material_fill_chapter
// returned.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Counts pieces, not bytes: 45 times "长" is 45 characters but 135 bytes in UTF-8.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Fields not given in more are left out of the object, which exercises the command's defaults for
// hits, tokens, relaxed and unusable. A key in more replaces one of the two fixed keys if it has
// the same name.
ojson entry(std::int64_t shot_id, std::string_view reason, ojson more = ojson::object()) {
  ojson out = {{"shot_id", shot_id}, {"reason", reason}};
  for (auto& [key, value] : more.items()) out[key] = value;
  return out;
}

class ReshootList : public MaterialWorkTest {
 protected:
  // Formats the fixture's clock rather than the system time, so names and times in the
  // expectations can be matched exactly.
  std::string stamp(LocalStampFormat format) const { return format_local_time(clock->wall_now(), format); }
  ojson export_list(const ojson& entries) const {
    return ok("export_reshoot_list",
              {{"projectId", work_}, {"chapterId", chapter_}, {"entries", entries}, {"destDir", dest.path().string()}});
  }
  // Lists the top level only and in no particular order, so compare it directly only when at most
  // one name is expected.
  std::vector<std::string> written() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dest.path())) names.push_back(e.path().filename());
    return names;
  }

  TempDir dest{"reshoot-dest"};
};

TEST(ReshootReasonText, WordsEachReasonAsTheListShowsIt) {
  struct Case {
    ReshootEntry entry;
    std::string hit_text;
    std::string text;
  };
  // Seven names to pass the limit of five shown: the text lists the first five and closes with the
  // total of 7. An empty name is replaced by a placeholder, and the line break in the third turns
  // into a space.
  const std::vector<std::string> seven = {"一", "", "三\n行", "四", "五", "六", "七"};
  // The entries are positional: shot id, reason, hits, tokens, relaxed, unusable names. For
  // unmatched, names of unusable files decide the wording first; without them, 0 tokens means
  // there was nothing to search for and 3 tokens means nothing was hit. For low_confidence,
  // relaxed selects the wording, and an empty hit text drops the fraction.
  const Case cases[] = {
      {{1, "unmatched", 0, 0, false, {}}, "", "无匹配（本镜没有检索词，也没有画面类型）"},
      {{1, "unmatched", 0, 3, false, {}}, "0/3", "无匹配（素材库里没有命中检索词的可用素材）"},
      {{1, "unmatched", 0, 3, false, {"坏图", ""}}, "0/3", "无匹配（有候选素材但文件不可用：坏图、未命名素材）"},
      {{1, "unmatched", 0, 3, false, seven}, "0/3", "无匹配（有候选素材但文件不可用：一、未命名素材、三 行、四、五 等 7 个）"},
      {{1, "low_confidence", 1, 4, false, {}}, "1/4", "低置信度（命中关键词 1/4，不足半数）"},
      {{1, "low_confidence", 1, 4, true, {}}, "1/4", "低置信度（只找到其它画面类型的素材，命中关键词 1/4）"},
      {{1, "low_confidence", 0, 0, true, {}}, "", "低置信度（只找到其它画面类型的素材）"},
      {{1, "low_confidence", 0, 0, false, {}}, "", "低置信度"},
  };
  for (const auto& c : cases) {
    auto text = reshoot_reason_text(c.entry, c.hit_text);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
  }
  // Reasons are matched exactly, so a different case or an empty word is refused, and the message
  // quotes the word as it came.
  for (std::string_view word : {"skip", "Unmatched", ""}) {
    auto refused = reshoot_reason_text({1, std::string(word), 0, 0, false, {}}, "");
    // Fatal, because error() below may only be read from a result that holds an error.
    ASSERT_FALSE(refused) << word;
    EXPECT_EQ(display_app_error(refused.error()),
              fmt::format("参数无效: 补拍原因「{}」不认识（unmatched / low_confidence）", word));
  }
}

TEST_F(ReshootList, WritesTheExactMarkdownAndCsvOfAProductWork) {
  // The slash cannot stay in a folder name and becomes "_" there, while the Markdown heading keeps
  // it.
  new_material_work("product", "夏日/饮品");
  const std::int64_t product = new_product("保温杯\n大容量");
  auto point = insert_locked(app.state().db, "INSERT INTO product_point (product_id, text) VALUES (?1, '保温\n12小时')",
                             product);
  ASSERT_TRUE(point);
  // Binding the product to the work is what brings the product and selling point columns into the
  // Markdown table.
  exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", product, work_));

  // Never exported; it only takes the first place in the chapter. The first column is a shot's
  // position, so the listed rows start at 2, and the shot numbered 5 gets position 4.
  new_shot({{"shot_no", 1}, {"image_prompt", "开场"}});
  // The bracketed word moves to the visual kind column and the rest becomes the search text, both
  // trimmed. The narration of 45 characters is longer than the 40 the summary keeps.
  const std::int64_t chart = new_shot({{"shot_no", 2},
                                       {"image_prompt", " 【图表】用户增长曲线 "},
                                       {"action", " 展示增长 "},
                                       {"narration", repeat("长", 45)},
                                       {"point_id", *point}});
  // Holds characters that each format has to treat specially: a leading "=", quotes, a pipe and
  // line breaks. The "\r\n" in the narration gives two spaces, one for each character.
  const std::int64_t formula = new_shot(
      {{"shot_no", 3}, {"image_prompt", "=HYPERLINK(\"x\")"}, {"action", "a|b\nc"}, {"narration", "短\r\n句"}});
  const std::int64_t blank = new_shot({{"shot_no", 5}, {"image_prompt", ""}});

  // The entries are deliberately out of chapter order, and the rows still come out by position. 7
  // hits of 4 tokens are capped to 4/4, and the repeated shot leaves a count of 3.
  const ojson result = export_list(ojson::array({
      entry(formula, "low_confidence", {{"hits", 7}, {"tokens", 4}}),
      entry(chart, "unmatched", {{"tokens", 5}}),
      entry(formula, "unmatched"),  // a second entry for a shot is ignored
      entry(blank, "unmatched", {{"unusable", {"a", "", "c", "d", "e", "f", "g"}}}),
  }));

  const std::string folder_name = fmt::format("夏日_饮品_补拍清单_{}", stamp(LocalStampFormat::CompactDashed));
  EXPECT_EQ(result, ojson({{"dir", (dest.path() / folder_name).string()},
                           {"files", {"补拍清单.md", "补拍清单.csv"}},
                           {"count", 3}}));

  // The cut falls after 40 characters, not bytes, and the ellipsis comes on top of them.
  const std::string long_cut = repeat("长", 40) + "…";
  // The totals follow the kept entries: chart and blank are unmatched, formula is low confidence.
  // In cells a pipe is escaped, a line break becomes a space and an empty value shows as a dash.
  const std::string expected_md =
      "# 夏日/饮品 · 补拍清单\n\n"
      "- 章节：第一章\n" +
      fmt::format("- 导出时间：{}\n", stamp(LocalStampFormat::DateTime)) +
      "- 共 3 镜：无匹配 2 镜，低置信度 1 镜\n\n"
      "「检索词」就是分镜的画面提示词，一键铺满按它到素材库里找素材。补拍 / 补素材后，在素材库里给新素材标上对应的画面类型与"
      "关键词，再点一次一键铺满即可。\n\n"
      "| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 | 所绑商品 | 对应卖点 |\n"
      "|---|---|---|---|---|---|---|---|---|\n"
      "| 2 | 2 | 图表 | 用户增长曲线 | 展示增长 | " + long_cut +
      " | 无匹配（素材库里没有命中检索词的可用素材） | 保温杯 大容量 | 保温 12小时 |\n"
      "| 3 | 3 | — | =HYPERLINK(\"x\") | a\\|b c | 短  句 | 低置信度（命中关键词 4/4，不足半数） | 保温杯 大容量 | — |\n"
      "| 4 | 5 | — | — | — | — | 无匹配（有候选素材但文件不可用：a、未命名素材、c、d、e 等 7 个） | 保温杯 大容量 | — |\n";
  EXPECT_EQ(file_text(dest.path() / folder_name / "补拍清单.md"), expected_md);

  // Starts with the UTF-8 byte order mark and ends its lines with "\r\n". The header is unquoted,
  // data fields are quoted with inner quotes doubled, and a value starting with "=" gets an
  // apostrophe so that a spreadsheet takes it as text. The action keeps its line break here,
  // unlike in the Markdown. With no tokens the hit column stays empty.
  const std::string expected_csv =
      "\xEF\xBB\xBF"
      "序号,镜号,画面类型,检索词,画面描述,旁白摘要,原因,命中关键词,所绑商品,对应卖点\r\n"
      "\"2\",\"2\",\"图表\",\"用户增长曲线\",\"展示增长\",\"" + long_cut +
      "\",\"无匹配（素材库里没有命中检索词的可用素材）\",\"0/5\",\"保温杯 大容量\",\"保温 12小时\"\r\n"
      "\"3\",\"3\",\"\",\"'=HYPERLINK(\"\"x\"\")\",\"a|b\nc\",\"短  句\",\"低置信度（命中关键词 4/4，不足半数）\",\"4/4\","
      "\"保温杯 大容量\",\"\"\r\n"
      "\"4\",\"5\",\"\",\"\",\"\",\"\",\"无匹配（有候选素材但文件不可用：a、未命名素材、c、d、e 等 7 个）\",\"\","
      "\"保温杯 大容量\",\"\"\r\n";
  EXPECT_EQ(file_text(dest.path() / folder_name / "补拍清单.csv"), expected_csv);
}

TEST_F(ReshootList, AWorkWithoutProductGetsTheNarrowTableAndFallbackTitles) {
  new_material_work("science_video");
  // Titles made of blanks, or of a tab as in the chapter below, count as empty and give way to the
  // placeholder titles.
  exec(fmt::format("UPDATE project SET title = '   ' WHERE id = {}", work_));
  exec(fmt::format("UPDATE chapter SET title = ' \t ' WHERE id = {}", chapter_));
  std::vector<std::int64_t> shots;
  for (int i = 1; i <= 4; ++i) shots.push_back(new_shot({{"shot_no", i}, {"image_prompt", "镜头"}}));
  const ojson first = export_list(ojson::array({entry(shots[3], "low_confidence", {{"relaxed", true}})}));
  // The same clock time gives the same folder name, so the second export has to go to "_2" instead
  // of writing into the first folder.
  const ojson second = export_list(ojson::array({entry(shots[3], "low_confidence")}));

  const std::string folder_name = fmt::format("未命名作品_补拍清单_{}", stamp(LocalStampFormat::CompactDashed));
  EXPECT_EQ(first["dir"], (dest.path() / folder_name).string());
  EXPECT_EQ(second["dir"], (dest.path() / (folder_name + "_2")).string());
  const std::string md = file_text(dest.path() / folder_name / "补拍清单.md");
  EXPECT_TRUE(md.starts_with("# 未命名作品 · 补拍清单\n\n- 章节：未命名章节\n")) << md;
  EXPECT_NE(md.find("- 共 1 镜：无匹配 0 镜，低置信度 1 镜\n\n"), std::string::npos) << md;
  EXPECT_TRUE(md.ends_with("| 序号 | 镜号 | 画面类型 | 检索词 | 画面描述 | 旁白摘要 | 原因 |\n"
                           "|---|---|---|---|---|---|---|\n"
                           "| 4 | 4 | — | 镜头 | — | — | 低置信度（只找到其它画面类型的素材） |\n"))
      << md;
  const std::string csv = file_text(dest.path() / folder_name / "补拍清单.csv");
  // The CSV keeps all ten columns for a work without a product and leaves the last two empty; only
  // the Markdown table gets narrower.
  EXPECT_TRUE(csv.ends_with("\"4\",\"4\",\"\",\"镜头\",\"\",\"\",\"低置信度（只找到其它画面类型的素材）\",\"\",\"\",\"\"\r\n"))
      << csv;
}

TEST_F(ReshootList, RefusesBeforeWritingAnything) {
  new_material_work("science_video");
  const std::int64_t live = new_shot({{"image_prompt", "镜头"}});
  const std::int64_t deleted = new_shot({{"image_prompt", "删掉"}});
  exec(fmt::format("UPDATE storyboard_shot SET deleted_at = datetime('now') WHERE id = {}", deleted));
  const std::int64_t other_work = new_work("别的作品");
  // This chapter exists but belongs to another work, so a lookup by chapter id alone would accept
  // it.
  const std::int64_t other_chapter = new_chapter(other_work, "别章");
  const std::filesystem::path file = dest.path() / "file.txt";

  struct Case {
    ojson args;
    std::string code;
    std::string message;
  };
  auto args = [&](ojson entries, std::string dir, std::int64_t project, std::int64_t chapter) {
    return ojson{{"projectId", project}, {"chapterId", chapter}, {"entries", entries}, {"destDir", dir}};
  };
  const ojson good = ojson::array({entry(live, "unmatched")});
  const std::string dir = dest.path().string();
  // In the last case a valid entry comes before the deleted shot: one bad entry refuses the whole
  // export rather than being skipped.
  const Case cases[] = {
      {args(ojson::array(), dir, work_, chapter_), "INVALID_INPUT",
       "参数无效: 没有需要补拍的镜头（本次铺满全部匹配上了）"},
      {args(good, dir, 999, chapter_), "NOT_FOUND", "未找到: 作品 '999' 不存在"},
      {args(good, dir, work_, 999), "NOT_FOUND", "未找到: 章节 '999' 不存在"},
      {args(good, dir, work_, other_chapter), "NOT_FOUND", fmt::format("未找到: 章节 '{}' 不存在", other_chapter)},
      {args(good, "  ", work_, chapter_), "INVALID_INPUT", "参数无效: 未选择导出位置"},
      {args(good, "out", work_, chapter_), "INVALID_INPUT", "参数无效: 导出位置必须是绝对路径"},
      {args(good, file.string(), work_, chapter_), "INVALID_INPUT", "参数无效: 导出位置不是一个已存在的文件夹"},
      {args(ojson::array({entry(live, "skip")}), dir, work_, chapter_), "INVALID_INPUT",
       "参数无效: 补拍原因「skip」不认识（unmatched / low_confidence）"},
      {args(ojson::array({entry(live, "unmatched"), entry(deleted, "unmatched")}), dir, work_, chapter_), "NOT_FOUND",
       fmt::format("未找到: 分镜 '{}' 不在本章（或已删除），请重新一键铺满后再导出", deleted)},
  };
  // Has to exist before the loop runs, as one case passes it as the destination to show that an
  // existing path which is no folder is refused.
  std::ofstream(file) << "x";
  for (const auto& c : cases) expect_error(call("export_reshoot_list", c.args), c.code, c.message);
  // The plain file is still alone in the destination, so no refused call left a folder behind.
  EXPECT_EQ(written(), std::vector<std::string>{"file.txt"});

  // A missing reason is an argument error, whereas an unknown word such as "skip" reaches the
  // command's own check and gives INVALID_INPUT.
  const CommandReply no_reason = call("export_reshoot_list", args(ojson::array({{{"shot_id", live}}}), dir, work_, chapter_));
  EXPECT_EQ(no_reason.kind, CommandReplyKind::argument_error) << no_reason.value.dump();
}

TEST_F(ReshootList, TakesTheEntriesTheFillAnswered) {
  new_material_work("course");
  clip_material("甲乙");
  // The prompt pairs into 甲乙, 乙丙, 丙丁 and 丁戊. Only the first is found, so the fill reports 1 of 4,
  // which is under half.
  const std::int64_t low = new_shot({{"shot_no", 1}, {"image_prompt", "甲乙丙丁戊"}});
  // Three pairs, 无关, 关画 and 画面, none of them in the library, hence 0/3.
  const std::int64_t none = new_shot({{"shot_no", 2}, {"image_prompt", "无关画面"}});
  const ojson filled = ok("material_fill_chapter", {{"chapterId", chapter_}});
  // Passed on unchanged, so the field names the fill writes must stay the ones the export reads.
  const ojson result = export_list(filled["reshoot"]);
  EXPECT_EQ(result["count"], 2);
  const std::string csv = file_text(std::filesystem::path(result["dir"].get<std::string>()) / "补拍清单.csv");
  EXPECT_NE(csv.find("\"1\",\"1\",\"\",\"甲乙丙丁戊\",\"\",\"\",\"低置信度（命中关键词 1/4，不足半数）\",\"1/4\""),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\"2\",\"2\",\"\",\"无关画面\",\"\",\"\",\"无匹配（素材库里没有命中检索词的可用素材）\",\"0/3\""),
            std::string::npos)
      << csv;
  (void)low, (void)none;
}

}  // namespace
}  // namespace quarnelle::testing
