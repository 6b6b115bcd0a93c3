// The notes and the shot list built from hand-made reports and shot rows:
// long reports cut to their first rows while the counts stay whole, labels
// of every status and category, Markdown escaping against CSV cells, and the
// name of the film copy.

#include "services/jianying/publish_notes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace quarnelle {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Counts matches that do not overlap, as the search resumes behind each hit. The needle must not
// be empty: the position would never move on and the loop would not end.
std::size_t occurrences(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// The least a test needs for the notes: a finished film, no product, no shots, and a cover field
// that holds the reason why there is no cover. Tests fill in just the part they look at.
PublishNotesInput plain_input() {
  PublishNotesInput input;
  input.work_title = "作品";
  input.chapter_title = "章";
  input.export_time = "2026-03-02 10:00:00";
  input.film_copy_name = "成片.mp4";
  input.film_time = "2026-03-01 12:00:00";
  input.cover = std::string("本作品还没有生成过封面");
  return input;
}

compliance::Finding finding(compliance::Severity severity, std::string label, std::string matched, std::string note) {
  compliance::Finding out;
  out.severity = severity;
  out.label = std::move(label);
  out.matched = std::move(matched);
  // Copied from out.matched because the parameter has already been moved from. Both columns of the
  // findings table therefore show the same text.
  out.term = out.matched;
  out.note = std::move(note);
  return out;
}

// The report holds 25 findings, yet its own totals say 1200. The notes must take the counts from
// the totals and the rows from the list, so the two are set to disagree on purpose.
TEST(PublishNotes, ComplianceListsTheFirstTwentyFindingsAndKeepsTheFullCounts) {
  PublishNotesInput input = plain_input();
  auto& report = input.chapter_compliance;
  report.lexicon.version = 3;
  report.lexicon.strict_context = true;
  report.lexicon.custom_entries = 5;
  report.scanned.texts = 4;
  report.scanned.chars = 5000;
  // The pipe in the matched text would split a table cell and must come out escaped. The note of
  // 70 characters is cut to 60 with an ellipsis.
  report.findings.push_back(finding(compliance::Severity::High, "镜 1 · 对白", "最|佳", std::string(70, 'n')));
  for (int i = 0; i < 24; ++i) report.findings.push_back(finding(compliance::Severity::Medium, "正文", "第一", "说明"));
  report.total_findings = 1200;
  report.truncated = true;
  // High, medium and hint counts, adding up to the total: 1 + 1000 + 199 = 1200.
  report.summary = {1, 1000, 199};
  report.ignored_count = 2;
  compliance::MissingFinding missing;
  missing.severity = compliance::Severity::Hint;
  missing.required_text = "须|含";
  // The line break must turn into a space, since each missing entry takes one line of a list.
  missing.note = "行一\n行二";
  report.missing = {missing, missing};

  const std::string notes = publish_notes_text(input);
  EXPECT_THAT(
      notes,
      HasSubstr("词库版本 3（按功效类严格语境）；含自定义词 5 条。\n\n"
                "本章（正文与全部分镜）：扫描 4 段文字、5000 字；命中 高 1 / 中 1000 / 提示 199（共 1200 处，"
                "另有 2 条「必须包含」提示；2 处已被忽略记录隐藏，不计入）。\n\n"
                "明细（按严重度排序，前 20 条）：\n\n| 级别 | 位置 | 原文 | 词条 | 说明 |\n|---|---|---|---|---|\n"
                "| 高 | 镜 1 · 对白 | 最\\|佳 | 最\\|佳 | " +
                std::string(60, 'n') + "… |\n| 中 | 正文 | 第一 | 第一 | 说明 |\n"));
  // Twenty rows less the high finding in front leave 19 of the 24 medium ones.
  EXPECT_EQ(occurrences(notes, "| 中 | 正文 | 第一 | 第一 | 说明 |\n"), 19u);
  EXPECT_THAT(notes, HasSubstr("| 中 | 正文 | 第一 | 第一 | 说明 |\n\n"
                               "- 提示：未包含「须\\|含」。行一 行二\n- 提示：未包含「须\\|含」。行一 行二\n\n"
                               "（命中超过 1000 处，体检只列出最重要的那些，计数仍是全量。）\n\n> "));
  EXPECT_THAT(notes, Not(HasSubstr("未发现命中词条")));
}

// Categories and statuses are cycled independently over 23 items, so the 20 rows listed show all
// seven categories and all three statuses. Expected rows are built alongside the input and
// compared as one block, which also fixes their order.
TEST(PublishNotes, FactCheckLabelsEveryStatusAndCategoryAndListsTwentyItems) {
  PublishNotesInput input = plain_input();
  input.binds_product = true;
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"percent", "百分比"}, {"quantity", "带单位的量"},   {"price", "价格 / 折扣"},       {"multiple", "倍数"},
      {"number", "数字"},    {"brand", "外文品牌 / 型号"}, {"claim", "检测 / 认证类说法"},
  };
  const std::vector<std::pair<std::string, std::string>> statuses = {
      {"unsupported", "未找到依据"}, {"no_product", "无商品资料可比对"}, {"found", "资料中有对应"}};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < 23; ++i) {
    const auto& [category, category_label] = labels[i % labels.size()];
    const auto& [status, status_label] = statuses[i % statuses.size()];
    fact_check::FactItem item;
    item.category = category;
    item.status = status;
    item.matched = fmt::format("{}%", i);
    item.label = "镜 2 · 旁白";
    // Only a found item names its basis, with a pipe to be escaped. The other statuses show a dash
    // in that column.
    if (status == "found") item.basis = "参数「容量|ml」";
    input.facts.items.push_back(item);
    rows.push_back(fmt::format("| {} | {} | 镜 2 · 旁白 | {}% | {} |\n", status_label, category_label, i,
                               status == "found" ? "参数「容量\\|ml」" : "—"));
  }
  // Again larger than the list: 700 + 500 + 300 = 1500 against 23 items, so a count taken from the
  // items would show up.
  input.facts.total_items = 1500;
  input.facts.summary = {700, 500, 300};

  const std::string notes = publish_notes_text(input);
  std::string table;
  // The rows are expected in the order given. The notes text does not sort them by status itself,
  // although its caption says that unsupported items come first.
  for (std::size_t i = 0; i < 20; ++i) table += rows[i];
  EXPECT_THAT(notes, HasSubstr("比对商品：无（作品未绑定商品或商品已删除，所有说法都无资料可比对）。\n\n"
                               "可核对的说法 1500 处：未找到依据 700 / 无商品资料可比对 500 / 资料中有对应 300。\n\n"
                               "明细（未找到依据在前，前 20 条）：\n\n| 状态 | 类别 | 位置 | 原文 | 资料对应 |\n"
                               "|---|---|---|---|---|\n" +
                               table + "\n> 事实核对是基于规则的辅助提示"));
  // Row 20 is the first one past the limit.
  EXPECT_THAT(notes, Not(HasSubstr(rows[20])));
}

// One shot carries pipes and a line break through three outputs with different rules: the Markdown
// table escapes the pipe and joins the lines, while the plain source list and the CSV keep both as
// they are.
TEST(PublishNotes, EscapesTableCellsWhileTheShotListKeepsLineBreaks) {
  PublishNotesInput input = plain_input();
  PackShotRow row;
  row.seq = 1;
  row.shot_no = 5;
  row.in_film = true;
  row.summary = "甲|乙";
  row.text = {ProvenanceRole::user, "分镜来源标记为 import（用户导入）"};
  row.visual = {ProvenanceRole::unknown, "第一行\n第二行"};
  row.voice = {ProvenanceRole::ai, "AI 配音（供应商「声|音」）"};
  row.notes = {"改|过", "又改"};
  input.rows = {row};
  // Counted from the same rows that are printed, so the table of totals agrees with the per-shot
  // table. The one shot gives one user text, one unknown visual and one AI voice.
  input.participation = summarize_ai_participation(input.rows);
  // The flag marks a material whose library entry is deleted, which the notes say beside its name.
  // The padded name is trimmed.
  input.materials = {{" 猫 ", false}, {"海边", true}};
  input.music_name = "bgm 1.mp3";

  const std::string notes = publish_notes_text(input);
  EXPECT_THAT(notes, HasSubstr("| 1 | 5 | 是 | 甲\\|乙 | 用户提供或手动编辑：分镜来源标记为 import（用户导入） | "
                               "无法判定：第一行 第二行 | AI 生成：AI 配音（供应商「声\\|音」） | 改\\|过；又改 |\n"));
  EXPECT_THAT(notes, HasSubstr("| 文案（旁白 / 对白） | 0 | 1 | 0 | 0 |\n| 画面（图 / 视频） | 0 | 0 | 0 | 1 |\n"
                               "| 配音 | 1 | 0 | 0 | 0 |\n"));
  // The source list is plain text, not a table: nothing escaped.
  EXPECT_THAT(notes,
              HasSubstr("## 素材来源\n\n- 第 1 镜（镜号 5）：画面 第一行\n第二行；配音 AI 配音（供应商「声|音」）\n"
                        "- 背景音乐：`bgm 1.mp3`（用户导入的音频文件）\n\n"));
  EXPECT_TRUE(
      notes.ends_with("- 素材库素材「猫」：素材库没有记录授权信息的字段，请自行核对该素材的授权\n"
                      "- 素材库素材「海边」（条目已删除）：素材库没有记录授权信息的字段，请自行核对该素材的授权\n"));

  // The file starts with a UTF-8 byte order mark and its records end in CRLF. Fields are quoted,
  // which is what lets the bare line feed stay inside one field without ending the record.
  EXPECT_EQ(shot_list_csv(input.rows),
            "\xEF\xBB\xBF序号,镜号,进成片,文案摘要,文案判定,文案说明,画面判定,画面说明,配音判定,配音说明,备注\r\n"
            "\"1\",\"5\",\"是\",\"甲|乙\",\"用户提供或手动编辑\",\"分镜来源标记为 import（用户导入）\",\"无法判定\","
            "\"第一行\n第二行\",\"AI 生成\",\"AI 配音（供应商「声|音」）\",\"改|过；又改\"\r\n");
}

// Tags are trimmed, blank ones are dropped, and a leading ASCII hash is not doubled. The
// full-width sign is treated as ordinary text, so it gets a hash in front.
TEST(PublishNotes, ProductTopicsGetOneLeadingHashEach) {
  PublishNotesInput input = plain_input();
  input.binds_product = true;
  Product product;
  product.name = "杯";
  product.hashtags = {"#已有", " 新的 ", "", "  ", "＃全角"};
  input.product = product;
  input.product_compliance = compliance::ComplianceReport{};
  EXPECT_THAT(publish_notes_text(input),
              HasSubstr("## 话题\n\n#已有 #新的 #＃全角\n\n## 商品链接文本\n\n无（商品没有填写链接文本）\n\n"));
}

// Only the last extension counts, so a.tar.GZ gives gz. A missing or empty extension falls back to
// mp4. The name .mkv falls back too, because a leading dot starts a file name and not an
// extension, and so does an extension that is not valid UTF-8.
TEST(FilmCopyName, KeepsTheFilmsExtensionInLowerCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"/d/storyboard_films/1/film.MP4", "成片.mp4"}, {"/d/storyboard_films/1/film.Mov", "成片.mov"},
      {"/d/storyboard_films/1/film", "成片.mp4"},     {"/d/storyboard_films/1/film.", "成片.mp4"},
      {"/d/storyboard_films/1/.mkv", "成片.mp4"},     {"/d/storyboard_films/1/a.tar.GZ", "成片.gz"},
      {"/d/storyboard_films/1/a.\xFF", "成片.mp4"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(film_copy_name(path), name) << path;
}

}  // namespace
}  // namespace quarnelle
