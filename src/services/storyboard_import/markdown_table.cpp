/*
 * Finds a Markdown table in free text and turns it into rows of cleaned cells. Line breaks are
 * normalised first; then the search looks for a line with a pipe directly above a separator line.
 * Detection and reading share that search, so they agree on where a table starts. Text before the
 * header is ignored, and only the first table is read.
 */
#include "services/storyboard_import/markdown_table.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "services/storyboard_import/text_lines.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

bool is_separator_line(std::string_view line) {
  line = trim_unicode_whitespace(line);
  // Without this test a plain rule such as --- would pass as a separator below any line with a
  // pipe.
  if (line.find('|') == std::string_view::npos) return false;
  while (line.starts_with('|')) line.remove_prefix(1);
  while (line.ends_with('|')) line.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line.find('|', start);
    const std::string_view piece =
        trim_unicode_whitespace(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Each column needs at least one dash: `| :--- | --: |` passes, `| --- | |` does not because
    // its second piece is empty.
    if (piece.find('-') == std::string_view::npos) return false;
    if (piece.find_first_not_of("-:") != std::string_view::npos) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Length in bytes of an HTML line break (<br>, <BR />, <br/> ...) at the
// start of `text`, or 0.
std::size_t br_tag_length(std::string_view text) {
  if (text.size() < 4 || text[0] != '<' || (text[1] != 'b' && text[1] != 'B') || (text[2] != 'r' && text[2] != 'R')) {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  // Whitespace and one slash may follow "br", so `<br  />` gives 7. Anything else before the
  // bracket, as in `<break>`, gives 0 and stays as text.
  int32_t at = 3;
  while (at < length) {
    int32_t next = at;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !is_unicode_whitespace(static_cast<char32_t>(c))) break;
    at = next;
  }
  if (at < length && text[at] == '/') ++at;
  if (at < length && text[at] == '>') return static_cast<std::size_t>(at) + 1;
  return 0;
}

std::string clean_cell(std::string_view cell) {
  std::string out;
  out.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size();) {
    if (cell[i] == '<') {
      if (const std::size_t tag = br_tag_length(cell.substr(i))) {
        out.push_back('\n');
        i += tag;
        continue;
      }
    }
    out.push_back(cell[i++]);
  }
  // Trimming comes after the replacement, so a line break tag at either edge of the cell
  // disappears.
  return std::string(trim_unicode_whitespace(out));
}

Result<std::vector<std::string>> split_row(std::string_view line) {
  line = trim_unicode_whitespace(line);
  std::vector<std::string> cells;
  std::string buffer;
  auto end_cell = [&]() -> Status {
    // A coarse stop while cells pile up; the exact limit is tested below, once the leading cell is
    // gone.
    if (cells.size() >= kMaxTableColumns + 2) {  // the leading empty cell comes on top
      return fail(AppError::invalid_input(fmt::format(
          "列数过多（单行超过 {} 列），请检查分隔符是否选对，或删减列后再导入", kMaxTableColumns)));
    }
    cells.push_back(std::move(buffer));
    buffer.clear();
    return {};
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Only a backslash before a pipe is an escape; other backslashes are kept as written.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      buffer.push_back('|');
      ++i;
    } else if (c == '|') {
      QN_CHECK(end_cell());
    } else {
      buffer.push_back(c);
    }
  }
  // A closing pipe has already ended the last cell. Without one, or when the final pipe is
  // escaped, the last cell is still in the buffer.
  if (!line.ends_with('|') || line.ends_with("\\|")) QN_CHECK(end_cell());
  // `| a | b |` was split into an empty cell, a and b; the empty one is dropped. `a | b` keeps its
  // first cell.
  if (line.starts_with('|') && !cells.empty()) cells.erase(cells.begin());
  if (cells.size() > kMaxTableColumns) {
    return fail(AppError::invalid_input(
        fmt::format("列数过多（单行超过 {} 列），请检查分隔符是否选对，或删减列后再导入", kMaxTableColumns)));
  }
  for (auto& cell : cells) cell = clean_cell(cell);
  return cells;
}

}  // namespace

std::optional<std::size_t> find_markdown_header(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find('|') != std::string_view::npos && is_separator_line(lines[i + 1])) return i;
  }
  return std::nullopt;
}

bool looks_like_markdown_table(std::string_view text) {
  // A header line needs a '|': a text without one is no table.
  if (text.find('|') == std::string_view::npos) return false;
  const std::string normalized = normalize_newlines(text);
  return find_markdown_header(split_at_line_feeds(normalized)).has_value();
}

Result<std::vector<TableRow>> read_markdown_rows(std::string_view text) {
  // The line views point into this string, so it has to live until the last row is split.
  const std::string normalized = normalize_newlines(text);
  const auto lines = split_at_line_feeds(normalized);
  std::vector<TableRow> rows;
  const auto header = find_markdown_header(lines);
  // No table gives an empty list, not an error.
  if (!header) return rows;
  for (std::size_t i = *header; i < lines.size(); ++i) {
    if (i == *header + 1) continue;
    const std::string_view line = lines[i];
    if (is_blank(line) || line.find('|') == std::string_view::npos) break;
    // Tested before a row is added, so the header plus kMaxTableRows data rows fit.
    if (rows.size() > kMaxTableRows) break;
    QN_TRY(auto cells, split_row(line));
    // The row carries its 1-based line number in the whole text, counting lines above the table.
    rows.push_back(TableRow{i + 1, std::move(cells)});
  }
  return rows;
}

}  // namespace quarnelle::storyboard_import
