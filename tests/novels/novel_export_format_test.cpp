/*
 * Pins down the text functions behind novel export with small literal inputs: chapter numbering,
 * mark stripping and whole rendered documents. Markdown and plain text first pass through
 * build_export_entries, and the same options go to the renderer again, while the archive text is
 * rendered straight from the stored chapters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/novels/novel_export_format.h"

namespace quarnelle {
namespace {

// A trimmed title that opens with a unit such as 第3章 or 第一卷 is kept; 第八十一难 has no such unit and 序章
// 第一回 has it too late, so both gain a prefix.
TEST(NovelExportFormat, NumbersTitlesThatLackAChapterNumber) {
  const struct {
    std::size_t position;
    std::string stored;
    std::string exported;
  } cases[] = {
      {1, "开端", "第1章 开端"}, {2, "  第3章 重逢\u3000", "第3章 重逢"},
      {3, "第一卷", "第一卷"},   {4, "第八十一难", "第4章 第八十一难"},
      {5, "  ", "第5章 "},       {6, "序章 第一回", "第6章 序章 第一回"},
  };
  for (const auto& c : cases) EXPECT_EQ(numbered_chapter_title(c.stored, c.position), c.exported) << c.stored;
}

// Heading and quote marks go only from lines without indentation. In *** the first pair is removed
// and the star left over stays.
TEST(NovelExportFormat, StripsAiMarks) {
  const struct {
    std::string text;
    std::string cleaned;
  } cases[] = {
      {"**词**\n\n> 二词\n\n\n", "词\n\n二词"},
      {"\n\n\n# 标题\r\n##>> 正文 `code`\r\n#> >引用\n", "标题\n正文 code\n>引用"},
      {"  # 缩进的标题保留\n*单星* _下划线_ - 列表 [链接](x)", "# 缩进的标题保留\n*单星* _下划线_ - 列表 [链接](x)"},
      {"甲\n\n\n\n乙\n \n\t\n丙", "甲\n\n乙\n\n丙"},
      {"", ""},
      {"***", "*"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ai_marks(c.text), c.cleaned) << c.text;
}

TEST(NovelExportFormat, RendersDocumentsByteForByte) {
  const std::vector<StoredChapterText> chapters = {{"开端", "**甲**乙\n\n> 丙"}, {"第二章 远行", "丁 戊"}};
  const ExportOptions none;
  const ExportOptions all{.normalize_titles = true, .append_word_count = true, .strip_ai_marks = true};

  EXPECT_EQ(render_markdown_novel("书", build_export_entries(chapters, none), none),
            "# 书\n\n## 开端\n\n**甲**乙\n\n> 丙\n\n## 第二章 远行\n\n丁 戊\n\n");
  // The count is taken after stripping: 甲乙 and 丙 give 3.
  EXPECT_EQ(render_markdown_novel("书", build_export_entries(chapters, all), all),
            "# 书\n\n## 第1章 开端\n\n甲乙\n\n丙\n\n（本章 3 字）\n\n## 第二章 远行\n\n丁 戊\n\n（本章 2 字）\n\n");
  EXPECT_EQ(render_plain_text_novel(build_export_entries(chapters, all), all),
            "第1章 开端\n\n甲乙\n\n丙\n\n（本章 3 字）\n\n第二章 远行\n\n丁 戊\n\n（本章 2 字）\n\n");
  EXPECT_EQ(render_archive_text(chapters), "开端\n\n**甲**乙\n\n> 丙\n\n第二章 远行\n\n丁 戊\n\n");
  EXPECT_EQ(render_markdown_novel("空", {}, all), "# 空\n\n");
  EXPECT_EQ(render_plain_text_novel({}, all), "");
}

}  // namespace
}  // namespace quarnelle
