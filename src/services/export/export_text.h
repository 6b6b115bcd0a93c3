#pragma once
// Text rules every export shares, so that the same free text (typed by the
// user or written by AI) always becomes the same line, summary, Markdown
// table cell or CSV cell, whichever export writes it.
//
// Characters are Unicode scalar values and white space is the Unicode
// White_Space property (shared/unicode.h). None of these functions fails: an
// empty input gives an empty result, or the fallback where there is one.
//
// Thread-safety: pure functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle {

// The pieces of `text` between runs of white space, joined by one ASCII
// space; `fallback` when no piece is left.
std::string collapse_to_one_line(std::string_view text, std::string_view fallback);

// `text` trimmed, every CR and every LF turned into one space each (runs are
// not merged), then cut to its first `max_chars` characters followed by "…"
// when it is longer than that.
std::string cut_summary_text(std::string_view text, std::size_t max_chars);

// `text` safe inside one Markdown table cell: CRs removed, LFs made spaces,
// "|" written "\|", then trimmed.
std::string escape_md_table_cell(std::string_view text);

// One quoted CSV cell. CRs are removed; a text that then begins with "=",
// "+", "-" or "@" gets an apostrophe in front, so that a spreadsheet shows it
// as text instead of running it as a formula; double quotes are doubled and
// the whole is wrapped in double quotes. LFs stay inside the cell.
std::string csv_cell(std::string_view text);

// A CSV document as the exports write it: the UTF-8 byte-order mark, the
// header (bare names joined by ",") and one line per row (each cell through
// csv_cell, joined by ","), every line ended by "\r\n".
std::string csv_document(const std::vector<std::string_view>& header,
                         const std::vector<std::vector<std::string>>& rows);

}  // namespace quarnelle
