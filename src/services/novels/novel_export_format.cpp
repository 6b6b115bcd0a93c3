/*
 * Turns stored chapters into finished export text in two stages. build_export_entries first
 * applies the title and cleaning options and counts the words, then a renderer joins the entries
 * and adds the count lines if asked. The archive text skips the first stage and is joined straight
 * from the stored chapters.
 */
#include "services/novels/novel_export_format.h"

#include <fmt/format.h>

#include "services/novels/text_lines.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// Scans once from left to right and does not look again at the joined pieces: "***a***" becomes
// "*a*". The mark must not be empty, or the position would never advance.
std::string remove_all(std::string_view text, std::string_view mark) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t found = text.find(mark, at);
    if (found == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, found - at));
    at = found + mark.size();
  }
  return out;
}

void append_word_count_line(std::string& out, const ExportEntry& entry, const ExportOptions& options) {
  // Ends with a blank line, as the chapter text before it does, so the next title stays separated.
  if (options.append_word_count) out += fmt::format("（本章 {} 字）\n\n", entry.word_count);
}

}  // namespace

std::string strip_ai_marks(std::string_view text) {
  // These marks go first, so that "**## 标题**" becomes "## 标题" and its heading marks then stand at
  // the line start.
  const std::string without_marks = remove_all(remove_all(text, "**"), "`");
  std::string joined;
  bool previous_empty = false;
  bool first = true;
  for (const std::string_view line : TextLines(without_marks)) {
    std::string_view rest = line;
    // Runs before the trim, so an indented "#" stays. For a line of marks alone the search gives
    // npos, which min limits to the line's size, and the line becomes empty.
    rest.remove_prefix(std::min(rest.find_first_not_of("#>"), rest.size()));
    rest = trim_unicode_whitespace(rest);
    // Of every run of empty lines only the first is kept.
    if (rest.empty() && previous_empty) continue;
    previous_empty = rest.empty();
    if (!first) joined.push_back('\n');
    first = false;
    joined.append(rest);
  }
  return std::string(trim_unicode_whitespace(joined));
}

// With number 3, "雨夜" becomes "第3章 雨夜"; with number 2, "第二天" holds none of the four marks and
// becomes "第2章 第二天".
std::string numbered_chapter_title(std::string_view title, std::size_t number) {
  const std::string_view trimmed = trim_unicode_whitespace(title);
  if (trimmed.starts_with("第")) {
    for (const std::string_view mark : {"章", "卷", "回", "节"}) {
      if (trimmed.find(mark) != std::string_view::npos) return std::string(trimmed);
    }
  }
  return fmt::format("第{}章 {}", number, trimmed);
}

std::vector<ExportEntry> build_export_entries(const std::vector<StoredChapterText>& chapters,
                                              const ExportOptions& options) {
  std::vector<ExportEntry> entries;
  entries.reserve(chapters.size());
  std::size_t number = 0;
  for (const StoredChapterText& chapter : chapters) {
    // Counts positions, so chapters that keep their own title use up a number too.
    ++number;
    ExportEntry entry;
    entry.title = options.normalize_titles ? numbered_chapter_title(chapter.title, number) : chapter.title;
    entry.text = options.strip_ai_marks ? strip_ai_marks(chapter.content) : chapter.content;
    // Must follow the cleaning above, because the count is that of the exported text.
    entry.word_count = static_cast<std::int64_t>(count_words(entry.text));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string render_markdown_novel(std::string_view project_title, const std::vector<ExportEntry>& entries,
                                  const ExportOptions& options) {
  std::string out = fmt::format("# {}\n\n", project_title);
  for (const ExportEntry& entry : entries) {
    out += fmt::format("## {}\n\n{}\n\n", entry.title, entry.text);
    append_word_count_line(out, entry, options);
  }
  return out;
}

std::string render_plain_text_novel(const std::vector<ExportEntry>& entries, const ExportOptions& options) {
  std::string out;
  for (const ExportEntry& entry : entries) {
    out += fmt::format("{}\n\n{}\n\n", entry.title, entry.text);
    append_word_count_line(out, entry, options);
  }
  return out;
}

std::string render_archive_text(const std::vector<StoredChapterText>& chapters) {
  std::string out;
  for (const StoredChapterText& chapter : chapters) out += fmt::format("{}\n\n{}\n\n", chapter.title, chapter.content);
  return out;
}

DecodeResult<ExportOptions> decode_record(const nlohmann::ordered_json& value, RecordTag<ExportOptions>) {
  return read_record_fields<ExportOptions>(value);
}

}  // namespace quarnelle
