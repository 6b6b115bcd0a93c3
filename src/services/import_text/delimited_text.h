#pragma once
// Tables written as delimited text (CSV, TSV, semicolon-separated), and the
// key by which headers, aliases and value words are compared. The storyboard
// import, the product list import and the custom lexicon import all read
// their tables through these.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

inline constexpr std::size_t kMaxTableRows = 20000;
inline constexpr std::size_t kMaxTableColumns = 200;

struct TableRow {
  // The 1-based line at which the record starts.
  std::size_t line = 0;
  std::vector<std::string> cells;
};

// A row whose cells view texts held elsewhere (a workbook's shared strings),
// read like a TableRow.
struct TableRowView {
  std::size_t line = 0;
  std::vector<std::string_view> cells;
};

struct DelimitedTable {
  // At most kMaxTableRows + 1 rows.
  std::vector<TableRow> rows;
  // The text held more rows than were returned.
  bool cut = false;
};

// CR LF, then any remaining CR, become LF.
std::string normalize_newlines(std::string_view text);
// The cell moved through unchanged when it holds no CR, else
// normalize_newlines of it.
std::string normalize_cell_text(std::string cell);

// The first line (split at LF, a trailing CR removed) that is not blank.
std::optional<std::string_view> first_nonblank_line(std::string_view text);

// From the first non-blank line, counting outside double quotes: TAB when it
// holds one, else ';' when semicolons outnumber commas, else ','.
char sniff_delimiter(std::string_view text);

// Reads the text as delimited records with the sniffed (or the given)
// delimiter: double-quoted fields with doubled quotes, CR, LF or CR LF ending
// a record, empty lines giving no record, records of any length. A line with
// more than 200 columns fails (InvalidInput).
Result<DelimitedTable> parse_delimited_text(std::string_view text);
Result<DelimitedTable> parse_delimited_text(std::string_view text, char delimiter);

// The comparison key of a header, an alias or a value word: white space and
// a fixed set of punctuation dropped, everything else lower-cased.
std::string normalize_header_key(std::string_view text);

}  // namespace quarnelle::storyboard_import
