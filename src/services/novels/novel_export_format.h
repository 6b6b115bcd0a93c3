#pragma once
// The text forms of the novel export: chapter titles with numbers, the
// cleaning of AI formatting marks, and the Markdown, plain-text and archive
// documents. Line ends added here are "\n".
// Thread-safety: pure functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ExportOptions {
  bool normalize_titles = false;   // "第{}章 {}" for titles without a chapter number
  bool append_word_count = false;  // "（本章 {} 字）" after each chapter
  bool strip_ai_marks = false;     // Markdown emphasis, code, heading and quote marks removed
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ExportOptions, field("normalize_titles", &R::normalize_titles).defaulted(),
                 field("append_word_count", &R::append_word_count).defaulted(),
                 field("strip_ai_marks", &R::strip_ai_marks).defaulted());

namespace quarnelle {

// Every option absent from the JSON object keeps its default.
DecodeResult<ExportOptions> decode_record(const nlohmann::ordered_json& value, RecordTag<ExportOptions>);

// A chapter as stored, in export order.
struct StoredChapterText {
  std::string title;
  std::string content;
};

// A chapter as exported: options applied, word count of the exported text.
struct ExportEntry {
  std::string title;
  std::string text;
  std::int64_t word_count = 0;
};

// Removes "**", backquotes, and "#"/">" marks at the very start of lines;
// trims lines, keeps one empty line of every run, trims the result.
std::string strip_ai_marks(std::string_view text);

// The trimmed title when it begins with 第 and holds 章, 卷, 回 or 节; else
// "第{number}章 {trimmed title}".
std::string numbered_chapter_title(std::string_view title, std::size_t number);

std::vector<ExportEntry> build_export_entries(const std::vector<StoredChapterText>& chapters,
                                              const ExportOptions& options);

std::string render_markdown_novel(std::string_view project_title, const std::vector<ExportEntry>& entries,
                                  const ExportOptions& options);
std::string render_plain_text_novel(const std::vector<ExportEntry>& entries, const ExportOptions& options);
// The archive's 正文.txt: the stored titles and texts; no export option
// applies (the archive keeps what is stored, beside its story bible).
std::string render_archive_text(const std::vector<StoredChapterText>& chapters);

}  // namespace quarnelle
