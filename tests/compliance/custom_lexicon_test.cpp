// The custom lexicon: the row checks, format detection of pasted text and
// files, replace and append, the limits, and the stored value's three states.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compliance_fixture.h"
#include "services/compliance/custom_lexicon.h"
#include "services/compliance/lexicon_import.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

using compliance::LexiconImportRow;
using compliance::Severity;

// Here times counts pieces, not bytes, so repeat("字", 51) is 51 characters long but 153 bytes in
// UTF-8. Zero or a negative count gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// Runs one table of rows through check_lexicon_row with a shared pair of term sets. The table's
// order matters: the last row, 暴 利, is refused as a repeat because 暴利 was accepted earlier.
TEST(LexiconRowCheck, RejectsInOrderAndReadsSeverityWords) {
  auto builtin = compliance::builtin_term_set();
  ASSERT_TRUE(builtin) << builtin.error().text;
  struct Case {
    std::string term;
    // Without a value the row takes the default given to the check, Severity::Hint, which is also
    // the default of stored.
    std::optional<std::string> severity;
    std::string category;
    std::string note;
    std::string reason;  // empty: accepted
    Severity stored = Severity::Hint;
  };
  // The explicit length 7 (3 + 1 + 3 bytes) keeps the NUL inside the first term; a plain literal
  // would end there. Lengths come in pairs around the limit: 51 characters are refused and 50
  // pass.
  const std::vector<Case> cases = {
      {std::string("坏\0词", 7), {}, "", "", "含有不允许的 NUL 字符"},
      {"\u200B\u200B", {}, "", "", "空词（只有空白 / 零宽字符）"},
      {repeat("字", 51), {}, "", "", "过长（51 字，上限 50 字）"},
      {repeat("字", 50), {}, "", "", ""},
      {"A", {}, "", "", "太短（单个字母 / 数字会命中几乎所有文字）"},
      {"７", {}, "", "", "太短（单个字母 / 数字会命中几乎所有文字）"},
      {"AB", {}, "", "", ""},
      {"最", {}, "", "", ""},
      {"！！", {}, "", "", "只有标点符号，没有文字"},
      {"暴利", "HIGH", "", "", "", Severity::High},
      {"暴富", "严重", "", "", "", Severity::High},
      {"躺赚", "（高）", "", "", "", Severity::High},
      {"稳赚", "轻", "", "", "", Severity::Hint},
      {"秒杀", "一般", "", "", "", Severity::Medium},
      {"白菜价", "urgent", "", "", "严重度「urgent」无法识别（可用：高 / 中 / 提示）"},
      {"包赔", {}, repeat("类", 31), "", "分类过长（上限 30 字）"},
      {"包退", {}, "", repeat("注", 201), "备注过长（上限 200 字）"},
      {"最好", {}, "", "", "内置词库已有这个词"},
      {"治愈", {}, "", "", ""},
      {"暴 利", {}, "", "", "重复"},
  };
  // Created once, outside the loop, so that terms accepted by one row are known to the next. A new
  // set for each row would let the closing duplicate through.
  compliance::TermCheckSets sets{*builtin, {}};
  for (const auto& c : cases) {
    LexiconImportRow row{c.term, c.category, c.note, c.severity, 1};
    auto checked = compliance::check_lexicon_row(row, "", Severity::Hint, sets);
    if (c.reason.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(checked) << c.term << ": " << checked.error();
      EXPECT_EQ(checked->severity, c.stored) << c.term;
    } else {
      ASSERT_FALSE(checked) << c.term;
      EXPECT_EQ(checked.error(), c.reason) << c.term;
    }
  }
}

// One stored entry reduced to the four fields the tests compare; severity is kept as its stored
// word, such as "hint".
struct ImportedRow {
  std::string term;
  std::string category;
  std::string note;
  std::string severity;
  friend bool operator==(const ImportedRow&, const ImportedRow&) = default;
};

// Lets GoogleTest print the differing rows as term|category|note|severity when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ImportedRow& row) {
  return out << row.term << "|" << row.category << "|" << row.note << "|" << row.severity;
}

class CustomLexicon : public ComplianceTest {
 protected:
  // Hands back the whole reply, whatever its kind, so that tests can examine refusals and argument
  // errors.
  CommandReply import(const ojson& request) const { return call("import_custom_lexicon", {{"request", request}}); }
  std::vector<ImportedRow> stored_rows() const {
    std::vector<ImportedRow> rows;
    const ojson lexicon = ok("get_custom_lexicon");
    // A null reply means there is no lexicon, which reads here as no rows.
    if (lexicon.is_null()) return rows;
    for (const auto& e : lexicon["entries"]) rows.push_back({e["term"], e["category"], e["note"], e["severity"]});
    return rows;
  }
  std::string write_file(std::string_view name, std::string_view bytes) const {
    const auto path = dir.path() / std::string(name);
    // Binary mode writes the bytes unchanged, without newline translation. The temporary stream
    // closes at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  TempDir dir{"lexicon-files"};
};

TEST_F(CustomLexicon, PastedTextFormats) {
  struct Case {
    std::string text;
    std::vector<ImportedRow> rows;
  };
  // The full-width comma splits cells when the first row names columns: under 禁用词，类别 the row 暴利，价格
  // gives a term and a category, but alone it stays one term. An empty severity cell, as in the
  // last case, falls back to hint.
  const std::vector<Case> cases = {
      {"词,分类\n暴利,价格", {{"暴利", "价格", "", "hint"}}},
      {"暴利，价格", {{"暴利，价格", "", "", "hint"}}},
      {"禁用词，类别\n暴利，价格", {{"暴利", "价格", "", "hint"}}},
      {"# 平台词表\n\n暴利\n  躺赚  \n", {{"暴利", "", "", "hint"}, {"躺赚", "", "", "hint"}}},
      // A single-cell first row of pasted text is data, even when it is a
      // column name.
      {"词\n暴利\t价格", {{"词", "", "", "hint"}, {"暴利", "价格", "", "hint"}}},
      {"严重度\t词\n高\t暴利\n\t躺赚", {{"暴利", "", "", "high"}, {"躺赚", "", "", "hint"}}},
  };
  for (const auto& c : cases) {
    // No mode is given, so the import replaces the stored list and stored_rows shows this case's
    // rows alone.
    ok("import_custom_lexicon", {{"request", {{"text", c.text}}}});
    EXPECT_EQ(stored_rows(), c.rows) << c.text;
  }
}

// Detecting the format reads a line once: two megabytes of "a," take no time
// (searching from every piece to the line's end took a quarter of a minute).
// The line names no column, so it is one over-long term.
TEST_F(CustomLexicon, LineOfMillionPiecesIsDetectedInOneRead) {
  // Chosen to stay just inside the size limit: 1048572 × 2 = 2097144 bytes, plus the newline and
  // six bytes for 暴利, makes 2097151, one less than 2 MB (2097152).
  const int pieces = 1048572;
  const ojson result = ok("import_custom_lexicon", {{"request", {{"text", repeat("a,", pieces) + "\n暴利"}}}});
  EXPECT_EQ(result["imported"], 1);
  // The skipped term is cut to a short prefix, while the reason gives the full length.
  EXPECT_EQ(result["skipped"], ojson::parse(R"([{"line":1,"term":"a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,",)"
                                            R"("reason":"过长（2097144 字，上限 50 字）"}])"));
  EXPECT_EQ(stored_rows(), (std::vector<ImportedRow>{{"暴利", "", "", "hint"}}));
}

TEST_F(CustomLexicon, FilesByExtensionWithEncoding) {
  // The first row names no column: no header.
  auto csv = ok("import_custom_lexicon", {{"request", {{"file_path", "\"" + write_file("a.CSV", "暴利,价格类,慎用,中\n") + "\""}}}});
  EXPECT_EQ(csv["encoding"], "UTF-8");
  // Four separate cells also show that the quotes around the path were removed and that .CSV was
  // recognised in capitals.
  EXPECT_EQ(stored_rows(), (std::vector<ImportedRow>{{"暴利", "价格类", "慎用", "medium"}}));
  // A .txt file is read line by line even when its lines hold tabs.
  ok("import_custom_lexicon", {{"request", {{"file_path", write_file("b.txt", "暴利\t价格\n")}}}});
  EXPECT_EQ(stored_rows(), (std::vector<ImportedRow>{{"暴利\t价格", "", "", "hint"}}));
  // A .tsv file's single-cell first row that names a column is a header.
  ok("import_custom_lexicon", {{"request", {{"file_path", write_file("c.tsv", "词\n暴利\n")}}}});
  EXPECT_EQ(stored_rows(), (std::vector<ImportedRow>{{"暴利", "", "", "hint"}}));
  // GBK bytes of 暴利.
  auto gbk = ok("import_custom_lexicon", {{"request", {{"file_path", write_file("d.txt", "\xB1\xA9\xC0\xFB\n")}}}});
  // The byte B1 cannot start a UTF-8 character, so these bytes are not valid UTF-8 and the reader
  // has to turn to GBK.
  EXPECT_EQ(gbk["encoding"], "GBK");
  EXPECT_EQ(stored_rows(), (std::vector<ImportedRow>{{"暴利", "", "", "hint"}}));
}

TEST_F(CustomLexicon, RefusalsStoreNothing) {
  ok("import_custom_lexicon", {{"request", {{"text", "暴利"}, {"source", "平台"}}}});
  // Taken as raw stored text, so that any rewrite by a refused import, even of its time, would
  // show.
  const std::string before = stored_lexicon();
  struct Case {
    ojson request;
    std::string message;
  };
  // Sizes are picked so that one limit trips at a time. 2097153 bytes is 2 MB plus one, shown
  // rounded as 2.0 MB; 100001 lines of "a" take 200002 bytes, far below the size limit, so the
  // line count is what refuses them.
  const std::vector<Case> cases = {
      {{{"text", "最好\n最优"}}, "参数无效: 没有可导入的词（例如第 1 行「最好」：内置词库已有这个词）"},
      {{{"text", "   "}}, "参数无效: 没有可导入的内容：请粘贴文本或选择文件"},
      {{{"text", "暴利"}, {"file_path", " \"/tmp/x.csv\" "}}, "参数无效: text 与 file_path 只能二选一"},
      {{{"text", "暴利"}, {"mode", "merge"}}, "参数无效: 导入方式「merge」无效，只能是 replace / append"},
      {{{"text", "暴利"}, {"source", repeat("源", 201)}}, "参数无效: 来源备注过长（201 字，上限 200 字）"},
      {{{"text", "暴利"}, {"default_category", repeat("类", 31)}}, "参数无效: 默认分类过长（上限 30 字）"},
      {{{"text", std::string(2097153, 'a')}}, "参数无效: 粘贴内容过大（2.0 MB，上限 2 MB）"},
      {{{"text", repeat("a\n", 100001)}}, "参数无效: 行数过多（100001 行，上限 100000 行），请拆成多个文件分批导入"},
      {{{"text", "分类,备注\n价格,慎用"}},
       "参数无效: 表头里没有识别到“词”列（可用列名：词 / 词语 / 关键词 / 违禁词 / term / word / keyword）"},
  };
  for (const auto& c : cases) {
    expect_error(import(c.request), "INVALID_INPUT", c.message);
    EXPECT_EQ(stored_lexicon(), before) << c.request.dump();
  }
  // An unknown word here is an argument error for the whole call, whereas the same word in a row's
  // severity cell rejects just that row.
  EXPECT_EQ(import({{"default_severity", "urgent"}}).kind, CommandReplyKind::argument_error);
  // The request as an array of its members in order.
  auto as_array = ok("import_custom_lexicon",
                     {{"request", ojson::array({nullptr, "躺赚", "数组", "append", nullptr, "high"})}});
  // 暴利 from the first import plus the appended 躺赚 make two, which also proves that the refusals
  // between them left the list alone.
  EXPECT_EQ(as_array["total_custom"], 2);
  EXPECT_EQ(as_array["source"], "平台；数组");
  // An array with too few members is not filled up with defaults.
  EXPECT_EQ(import(ojson::array({nullptr, "躺赚"})).kind, CommandReplyKind::argument_error);
}

TEST_F(CustomLexicon, AppendMergesSourcesAndCountsAgainstTheCap) {
  auto first = ok("import_custom_lexicon", {{"request", {{"text", "暴利"}}}});
  EXPECT_EQ(first["source"], "未注明来源");
  EXPECT_EQ(first["replaced"], true);
  EXPECT_TRUE(first["encoding"].is_null());
  ok("import_custom_lexicon", {{"request", {{"text", "暴利"}, {"source", "乙"}}}});
  auto appended = ok("import_custom_lexicon", {{"request", {{"text", "躺赚\n暴利"}, {"source", "甲"}, {"mode", "append"}}}});
  // Appending joins the two source notes with ；. The import of 乙 before it was a replacement, so
  // nothing of the first import's note remains.
  EXPECT_EQ(appended["source"], "乙；甲");
  EXPECT_EQ(appended["imported"], 1);
  EXPECT_EQ(appended["replaced"], false);
  EXPECT_EQ(appended["skipped"], ojson::parse(R"([{"line":2,"term":"暴利","reason":"重复"}])"));
  // The mode is trimmed before it is matched, and an append without a source leaves the note as it
  // was.
  EXPECT_EQ(ok("import_custom_lexicon", {{"request", {{"text", "稳赚"}, {"mode", " append "}}}})["source"], "乙；甲");
  // A source already contained in the note is not added again.
  EXPECT_EQ(ok("import_custom_lexicon", {{"request", {{"text", "包赔"}, {"source", "乙；甲"}, {"mode", "append"}}}})["source"],
            "乙；甲");

  // 101 rejected rows: 100 listed, 101 counted.
  auto many = ok("import_custom_lexicon", {{"request", {{"text", repeat("最好\n", 101) + "新词"}}}});
  EXPECT_EQ(many["skipped"].size(), 100u);
  EXPECT_EQ(many["skipped_total"], 101);
  EXPECT_EQ(many["total_custom"], 1);

  std::string terms;
  // Gives 词0 to 词9999, all different, which fills the list exactly to its cap; the single append
  // after it would make 10001.
  for (int k = 0; k < 10000; ++k) terms += "词" + std::to_string(k) + "\n";
  EXPECT_EQ(ok("import_custom_lexicon", {{"request", {{"text", terms}}}})["total_custom"], 10000);
  expect_error(import({{"text", "再来一个"}, {"mode", "append"}}), "INVALID_INPUT",
               "参数无效: 自定义词库最多 10000 个词，本次导入后将有 10001 个（现有 10000 个，新增 1 个），已拒绝导入");
}

TEST_F(CustomLexicon, StoredStatesAndSummary) {
  EXPECT_TRUE(ok("get_custom_lexicon").is_null());
  EXPECT_EQ(ok("get_custom_lexicon_summary"),
            ojson::parse(R"({"count":0,"source":"","imported_at":"","builtin_overlap":0,"strict_only_overlap":0})"));

  ok("import_custom_lexicon", {{"request", {{"text", "治愈\n暴利"}, {"source", "平台"}}}});
  auto summary = ok("get_custom_lexicon_summary");
  EXPECT_EQ(summary["count"], 2);
  // 治愈 is a built-in term for strict contexts, so it counts here and not under builtin_overlap; 暴利
  // counts in neither.
  EXPECT_EQ(summary["strict_only_overlap"], 1);
  EXPECT_EQ(summary["builtin_overlap"], 0);
  auto stored = ok("get_custom_lexicon");
  EXPECT_EQ(stored["version"], 1);
  // The time differs from run to run, so its length alone is checked.
  EXPECT_EQ(stored["imported_at"].get<std::string>().size(), 19u);
  EXPECT_EQ(stored_lexicon().substr(0, 12), "{\"version\":1");

  ok("clear_custom_lexicon");
  // The row stays after clearing; a deleted row would read as "(none)".
  EXPECT_EQ(stored_lexicon(), "");
  EXPECT_TRUE(ok("get_custom_lexicon").is_null());

  // An empty object is a readable lexicon with default members, not the null that stands for no
  // lexicon.
  exec("UPDATE app_config SET value = '{}' WHERE key = 'compliance_custom_lexicon'");
  EXPECT_EQ(ok("get_custom_lexicon"), ojson::parse(R"({"version":0,"source":"","imported_at":"","entries":[]})"));

  exec("UPDATE app_config SET value = 'not json' WHERE key = 'compliance_custom_lexicon'");
  auto damaged = call("get_custom_lexicon");
  ASSERT_EQ(damaged.kind, CommandReplyKind::error);
  EXPECT_EQ(damaged.value["code"], "INTERNAL");
  EXPECT_TRUE(damaged.value["message"].get<std::string>().starts_with("自定义词库数据已损坏（"));
  // Summary and append both have to read the old value, so they give the same error as the plain
  // read.
  EXPECT_EQ(call("get_custom_lexicon_summary").value, damaged.value);
  EXPECT_EQ(import({{"text", "暴利"}, {"mode", "append"}}).value, damaged.value);
  // Replacing does not depend on the old value, so it is the way out of a damaged one.
  ok("import_custom_lexicon", {{"request", {{"text", "暴利"}}}});
  EXPECT_EQ(ok("get_custom_lexicon")["entries"].size(), 1u);
}

}  // namespace
}  // namespace quarnelle::testing
