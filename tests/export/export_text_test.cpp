// The text rules every export shares: one-line text, summaries, Markdown
// cells and CSV cells (the formula guard included).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "services/export/export_text.h"

namespace quarnelle {
namespace {

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(CsvCell, QuotesEveryCellAndGuardsFormulaStarts) {
  const TextCase cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"12", "\"12\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+1", "\"'+1\""},
      {"-3", "\"'-3\""},
      {"@cmd", "\"'@cmd\""},
      {"a=b", "\"a=b\""},
      // A tab or CR in front is not a formula start: the CR is removed, so
      // what follows it is looked at; a tab stays as it is.
      {"\t=1", "\"\t=1\""},
      {"\r=1", "\"'=1\""},
      {"a\r\nb", "\"a\nb\""},
      {"说\"好\"的", "\"说\"\"好\"\"的\""},
      {"\"\"", "\"\"\"\"\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell(c.input), c.expected) << c.input;
}

TEST(CsvDocument, StartsWithTheByteOrderMarkAndEndsEveryLineWithCrLf) {
  const std::string document = csv_document({"序号", "原因"}, {{"1", "=x"}, {"2", "a\r\nb"}});
  EXPECT_EQ(document, "\xEF\xBB\xBF序号,原因\r\n\"1\",\"'=x\"\r\n\"2\",\"a\nb\"\r\n");
  EXPECT_EQ(csv_document({"a"}, {}), "\xEF\xBB\xBF" "a\r\n");
}

TEST(CollapseToOneLine, JoinsThePiecesWithOneSpaceOrFallsBack) {
  const TextCase cases[] = {
      {"第一章\n  序幕", "第一章 序幕"},
      {"  a\t\tb \u3000c  ", "a b c"},
      {"\n\t", "未命名"},
      {"", "未命名"},
  };
  for (const auto& c : cases) EXPECT_EQ(collapse_to_one_line(c.input, "未命名"), c.expected) << c.input;
}

TEST(CutSummaryText, CutsByCharactersAndMarksTheCut) {
  struct Case {
    std::string_view input;
    std::size_t max;
    std::string_view expected;
  };
  const Case cases[] = {
      {" 一二三四五 ", 3, "一二三…"},
      {" 一二三四五 ", 5, "一二三四五"},
      {"a\r\nb", 10, "a  b"},  // each of CR and LF becomes one space
      {"\n一二\n", 10, "一二"},  // trimmed first
      {"", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_summary_text(c.input, c.max), c.expected) << c.input;
}

TEST(EscapeMdTableCell, KeepsACellOnOneLineAndEscapesBars) {
  const TextCase cases[] = {
      {"a|b\r\nc ", "a\\|b c"},
      {"  x  ", "x"},
      {"一\n二", "一 二"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_md_table_cell(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quarnelle
