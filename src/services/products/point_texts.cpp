#include "services/products/point_texts.h"

#include <fmt/format.h>

#include "services/text_rules/text_chars.h"
#include "services/products/point_input.h"
#include "services/text_rules/text_rules.h"
#include "services/import_text/delimited_text.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19); }

bool is_chinese_numeral(char32_t c) { return std::u32string_view(U"〇一二三四五六七八九十零").find(c) != std::u32string_view::npos; }

bool is_always_marker(char32_t c) {
  return std::u32string_view(U"■□▪▶▸►◆◇○●•‣※＊·→√✓✔").find(c) != std::u32string_view::npos;
}

bool is_dash_marker(char32_t c) {
  return std::u32string_view(U"*+->\u2013\u2014\uFF0D\uFF1E").find(c) != std::u32string_view::npos;
}

bool is_enclosed_number(char32_t c) {
  return (c >= 0x2460 && c <= 0x2487) || (c >= 0x2776 && c <= 0x277F) || (c >= 0x2780 && c <= 0x2789);
}

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Length of the run of characters at `from` that pass `test`, at most `limit + 1`.
template <class Test>
std::size_t run_length(std::u32string_view s, std::size_t from, std::size_t limit, Test test) {
  std::size_t n = 0;
  while (from + n < s.size() && n <= limit && test(s[from + n])) ++n;
  return n;
}

// Characters of the marker that opens `s`, or 0 when none does.
std::size_t marker_length(std::u32string_view s) {
  if (s.empty()) return 0;
  if (s.starts_with(U"**") || s.starts_with(U"__")) return 0;
  const char32_t first = s[0];
  if (is_always_marker(first)) return 1;
  if (is_dash_marker(first)) return s.size() > 1 && is_digit(s[1]) ? 0 : 1;
  if (is_enclosed_number(first)) return 1;
  if (first == U'(' || first == U'（') {
    const std::size_t digits = run_length(s, 1, 3, is_digit);
    if (digits >= 1 && digits <= 3 && 1 + digits < s.size() && is_one_of(s[1 + digits], U")）")) return digits + 2;
    return 0;
  }
  if (is_digit(first)) {
    const std::size_t digits = run_length(s, 0, 3, is_digit);
    if (digits > 3 || digits >= s.size()) return 0;
    const char32_t next = s[digits];
    if (is_one_of(next, U"):、）：")) return digits + 1;
    if (is_one_of(next, U".．")) return digits + 1 < s.size() && is_digit(s[digits + 1]) ? 0 : digits + 1;
    return 0;
  }
  if (is_chinese_numeral(first)) {
    const std::size_t numerals = run_length(s, 0, 3, is_chinese_numeral);
    if (numerals <= 3 && numerals < s.size() && is_one_of(s[numerals], U").:）．：、")) return numerals + 1;
    return 0;
  }
  if (first == U'第') {
    const std::size_t count = run_length(s, 1, 4, [](char32_t c) { return is_digit(c) || is_chinese_numeral(c); });
    if (count >= 1 && count <= 4 && 1 + count < s.size() && is_one_of(s[1 + count], U"个条点项")) {
      std::size_t length = count + 2;
      if (length < s.size() && is_one_of(s[length], U".:、：．")) ++length;
      return length;
    }
  }
  return 0;
}

std::u32string to_chars(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(compliance::next_utf8_char(text, pos));
  return chars;
}

std::string to_text(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::u32string_view trim_start_chars(std::u32string_view s) {
  while (!s.empty() && is_unicode_whitespace(s.front())) s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> split_cell_pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t width = 0;
    for (std::string_view separator : {"；", ";", "|", "｜"}) {
      if (line.substr(i).starts_with(separator)) width = separator.size();
    }
    if (width == 0) {
      ++i;
      continue;
    }
    pieces.push_back(line.substr(start, i - start));
    i += width;
    start = i;
  }
  pieces.push_back(line.substr(start));
  return pieces;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const SkippedLine& skipped) { write_record_json(out, skipped); }

std::string strip_point_markers(std::string_view piece) {
  const std::u32string chars = to_chars(trim_unicode_whitespace(piece));
  std::u32string_view rest = chars;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t length = marker_length(rest);
    if (length == 0) break;
    rest = trim_start_chars(rest.substr(length));
  }
  return to_text(rest);
}

PointTexts check_point_texts(std::string_view text, bool split_cells) {
  const std::string cleaned = storyboard_import::normalize_newlines(strip_invisible_chars(std::string(text)));
  PointTexts out;
  std::vector<std::string> accepted_keys;
  std::int64_t line_number = 0;
  std::size_t start = 0;
  while (start <= cleaned.size()) {
    const std::size_t end = std::min(cleaned.find('\n', start), cleaned.size());
    const std::string_view line = std::string_view(cleaned).substr(start, end - start);
    ++line_number;
    const std::vector<std::string_view> pieces =
        split_cells ? split_cell_pieces(line) : std::vector<std::string_view>{line};
    for (std::string_view raw : pieces) {
      std::string piece(trim_unicode_whitespace(strip_point_markers(raw)));
      if (piece.empty()) continue;
      if (piece.find('\0') != std::string::npos) {
        std::string shown(take_scalar_values(piece, 30));
        std::erase(shown, '\0');
        out.skipped.push_back({line_number, std::move(shown), "含有不允许的 NUL 字符"});
        continue;
      }
      const std::size_t count = count_scalar_values(piece);
      if (count > kPointTextMaxChars) {
        out.skipped.push_back({line_number, std::string(take_scalar_values(piece, 30)) + "…",
                               fmt::format("过长（{} 字，上限 {} 字）", count, kPointTextMaxChars)});
        continue;
      }
      std::string key = point_dedupe_key(piece);
      if (std::find(accepted_keys.begin(), accepted_keys.end(), key) != accepted_keys.end()) {
        out.skipped.push_back({line_number, std::move(piece), "与前面的卖点重复"});
        continue;
      }
      accepted_keys.push_back(std::move(key));
      out.accepted.push_back(std::move(piece));
    }
    if (end == cleaned.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace quarnelle
