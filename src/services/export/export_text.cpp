/*
 * Reduces free text to the forms exports write: a single line, a shortened summary, a Markdown
 * table cell, a CSV cell or a whole CSV document. The first two walk by Unicode character because
 * they test white space or count characters; the cell functions go byte by byte, which works since
 * the bytes they look for are ASCII and never occur inside a longer UTF-8 sequence.
 */
#include "services/export/export_text.h"

#include "services/export/scalar_walk.h"
#include "shared/unicode.h"

namespace quarnelle {

std::string collapse_to_one_line(std::string_view text, std::string_view fallback) {
  std::string out;
  bool pending_space = false;
  for_each_scalar(text, [&](std::string_view character, char32_t code_point) {
    if (is_unicode_whitespace(code_point)) {
      // The space is only remembered here and written when another character follows, so the ends
      // get none: " a  b " becomes "a b".
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(character);
  });
  if (out.empty()) return std::string(fallback);
  return out;
}

std::string cut_summary_text(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  bool cut = false;
  for_each_scalar(trim_unicode_whitespace(text), [&](std::string_view character, char32_t code_point) {
    // Reached only by a character beyond the limit, so a text of exactly max_chars gets no
    // ellipsis. With a limit of 3, "abc" stays and "abcd" becomes "abc…".
    if (kept == max_chars) {
      cut = true;
      return;
    }
    ++kept;
    if (code_point == U'\r' || code_point == U'\n') {
      out.push_back(' ');
    } else {
      out.append(character);
    }
  });
  if (cut) out.append("…");
  return out;
}

std::string escape_md_table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out.push_back(' ');
    } else if (c == '|') {
      out.append("\\|");
    } else {
      out.push_back(c);
    }
  }
  return std::string(trim_unicode_whitespace(out));
}

std::string csv_cell(std::string_view text) {
  std::string out = "\"";
  bool first = true;
  for (char c : text) {
    if (c == '\r') continue;
    // Skipped CRs leave `first` set, so "\r=1" is still caught and written as "'=1" in quotes.
    if (first && (c == '=' || c == '+' || c == '-' || c == '@')) out.push_back('\'');
    first = false;
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string csv_document(const std::vector<std::string_view>& header,
                         const std::vector<std::vector<std::string>>& rows) {
  std::string out = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i > 0) out.push_back(',');
    // Header names are written unquoted, so they must not contain commas, quotes or line breaks.
    out.append(header[i]);
  }
  out.append("\r\n");
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.append(csv_cell(row[i]));
    }
    out.append("\r\n");
  }
  return out;
}

}  // namespace quarnelle
