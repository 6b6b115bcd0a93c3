#include "services/import_text/delimited_text.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "shared/byte_words.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::size_t kBlockBytes = 16;

bool ends_field(char byte, char delimiter) { return byte == delimiter || byte == '\r' || byte == '\n'; }

// Bit k set when byte at + k of the text is the delimiter, CR, LF or a double
// quote, for the (at most 16) bytes from `at`: the bytes a reader of records
// stops at. Whole blocks are compared in one go.
std::uint32_t stop_bytes_mask(std::string_view text, std::size_t at, char delimiter) {
#if defined(__SSE2__)
  if (at + kBlockBytes <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(delimiter)), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
  }
#endif
  std::uint32_t mask = 0;
  const std::size_t count = std::min(kBlockBytes, text.size() - at);
  for (std::size_t k = 0; k < count; ++k) {
    const char byte = text[at + k];
    if (ends_field(byte, delimiter) || byte == '"') mask |= std::uint32_t{1} << k;
  }
  return mask;
}

// Only the stop bytes change the reading state, so they alone are visited,
// found sixteen bytes at a time. A quote opens a quoted field only where a
// field starts: at the start of the text or right after a delimiter or a line
// end (a quote right after a closing quote would have been a doubled one).
Status check_column_counts(std::string_view text, char delimiter) {
  bool in_quotes = false;
  std::size_t delimiters_on_line = 0;
  // Stop bytes before this place were consumed already (the second quote of
  // a doubled pair).
  std::size_t resume = 0;
  for (std::size_t at = 0; at < text.size(); at += kBlockBytes) {
    for (std::uint32_t mask = stop_bytes_mask(text, at, delimiter); mask != 0; mask &= mask - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(mask));
      if (i < resume) continue;
      const char b = text[i];
      if (in_quotes) {
        // Inside quotes only a quote matters: a doubled one stays inside.
        if (b != '"') continue;
        if (i + 1 < text.size() && text[i + 1] == '"') {
          resume = i + 2;
        } else {
          in_quotes = false;
        }
        continue;
      }
      if (b == delimiter) {
        if (++delimiters_on_line >= kMaxTableColumns) {
          return fail(AppError::invalid_input(fmt::format(
              "列数过多（单行超过 {} 列），请检查分隔符是否选对，或删减列后再导入", kMaxTableColumns)));
        }
      } else if (b == '\r' || b == '\n') {
        delimiters_on_line = 0;
      } else if (i == 0 || ends_field(text[i - 1], delimiter)) {
        in_quotes = true;  // else a quote inside a plain field: a plain character
      }
    }
  }
  return {};
}

// Counts the line breaks of quoted field text: LF, CR LF, and a CR alone.
// `next` is the byte after the text (none at the end of the input).
std::size_t count_line_breaks(std::string_view text, std::optional<char> next) {
  std::size_t breaks = 0;
  // Most quoted fields hold no line break: the search passes over them.
  for (std::size_t i = find_first_of_bytes(text, 0, '\n', '\r', '\r'); i < text.size();
       i = find_first_of_bytes(text, i + 1, '\n', '\r', '\r')) {
    if (text[i] == '\n') {
      ++breaks;
    } else {
      const std::optional<char> after = i + 1 < text.size() ? std::optional<char>(text[i + 1]) : next;
      if (after != '\n') ++breaks;
    }
  }
  return breaks;
}

// One record reader over the whole text, in the manner of common CSV readers:
// a quote opens a quoted field only at the start of a field; after the closing
// quote, further characters up to the delimiter join the field; a quoted field
// left open runs to the end of the text.
class RecordScanner {
 public:
  RecordScanner(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // The next record, or none at the end. Empty lines give no record.
  std::optional<TableRow> next() {
    skip_line_ends();
    if (pos_ >= text_.size()) return std::nullopt;
    TableRow row;
    row.line = line_;
    row.cells.reserve(cells_last_row_);
    std::string field;
    bool quoted = false;
    bool field_started = false;
    while (pos_ < text_.size()) {
      if (quoted) {
        // Copied in stretches up to the next quote.
        const std::size_t quote = std::min(text_.find('"', pos_), text_.size());
        const std::string_view stretch = text_.substr(pos_, quote - pos_);
        line_ += count_line_breaks(stretch, quote < text_.size() ? std::optional<char>('"') : std::nullopt);
        field.append(stretch);
        pos_ = quote;
        if (pos_ >= text_.size()) break;
        ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
        } else {
          quoted = false;
        }
        continue;
      }
      const char b = text_[pos_];
      if (b == delimiter_) {
        take_cell(row, field);
        field_started = false;
        ++pos_;
        continue;
      }
      if (b == '\r' || b == '\n') break;
      if (b == '"' && !field_started) {
        quoted = true;
        field_started = true;
        ++pos_;
        continue;
      }
      // Plain characters up to the delimiter or the line end.
      const std::size_t end = find_first_of_bytes(text_, pos_ + 1, delimiter_, '\r', '\n');
      field.append(text_.substr(pos_, end - pos_));
      field_started = true;
      pos_ = end;
    }
    take_cell(row, field);
    cells_last_row_ = row.cells.size();
    return row;
  }

 private:
  // Moves the field into the row as a cell (CR normalised) and empties it.
  static void take_cell(TableRow& row, std::string& field) {
    row.cells.push_back(normalize_cell_text(std::move(field)));
    field.clear();
  }

  void skip_line_ends() {
    while (pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n')) {
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
      ++line_;
    }
  }

  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t cells_last_row_ = 0;
};

}  // namespace

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string normalize_cell_text(std::string cell) {
  if (cell.find('\r') == std::string::npos) return cell;
  return normalize_newlines(cell);
}

std::optional<std::string_view> first_nonblank_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_blank(line)) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

char sniff_delimiter(std::string_view text) {
  const auto line = first_nonblank_line(text);
  if (!line) return ',';
  bool in_quotes = false;
  std::size_t tabs = 0;
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  for (char c : *line) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (!in_quotes) {
      tabs += c == '\t';
      commas += c == ',';
      semicolons += c == ';';
    }
  }
  if (tabs > 0) return '\t';
  return semicolons > commas ? ';' : ',';
}

Result<DelimitedTable> parse_delimited_text(std::string_view text) {
  return parse_delimited_text(text, sniff_delimiter(text));
}

Result<DelimitedTable> parse_delimited_text(std::string_view text, char delimiter) {
  QN_CHECK(check_column_counts(text, delimiter));
  DelimitedTable table;
  RecordScanner scanner(text, delimiter);
  // Up to one row past the limit is kept (a header row on top of the limit's
  // data rows); a record beyond that sets the flag and ends the reading.
  while (auto row = scanner.next()) {
    if (table.rows.size() > kMaxTableRows) {
      table.cut = true;
      break;
    }
    table.rows.push_back(std::move(*row));
  }
  return table;
}

std::string normalize_header_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 read = 0;
    U8_NEXT(bytes, at, length, read);
    const char32_t c = read < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(read);
    if (is_unicode_whitespace(c)) continue;
    switch (c) {
      case U'"': case U'#': case U'\'': case U'(': case U')': case U'*': case U',': case U'-':
      case U'.': case U'/': case U':': case U'[': case U']': case U'\\': case U'_': case U'`':
      case 0x00B7: case 0x200B: case 0x2014: case 0x2018: case 0x2019: case 0x201C: case 0x201D:
      case 0x3001: case 0x3002: case 0x3010: case 0x3011: case 0xFEFF: case 0xFF08: case 0xFF09:
      case 0xFF0C: case 0xFF1A:
        continue;
      default:
        append_lower_case(out, c);
    }
  }
  return out;
}

}  // namespace quarnelle::storyboard_import
