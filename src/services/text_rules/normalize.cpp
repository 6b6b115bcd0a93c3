#include "services/text_rules/normalize.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "shared/unicode.h"
#include "services/text_rules/normalize_walk.h"
#include "services/text_rules/text_chars.h"

namespace quarnelle::compliance {

namespace detail {

std::size_t lower_case_mapping(char32_t c, char32_t out[3]) {
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    out[0] = c;
    return 1;
  }
  // Lowered on its own, the character has no context: no final-sigma rule.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) {
    out[0] = c;
    return 1;
  }
  std::size_t count = 0;
  for (int32_t k = 0; k < length && count < 3;) {
    UChar32 mapped;
    U16_NEXT(lowered, k, length, mapped);
    out[count++] = static_cast<char32_t>(mapped);
  }
  return count;
}

}  // namespace detail

bool is_zero_width_char(char32_t c) {
  return c == 0x00AD || c == 0x180E || c == 0x200B || (c >= 0x2060 && c <= 0x2064) ||
         c == 0xFEFF;
}

bool is_ignorable_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c < 0x7F) return c == 0x20;
  if (is_zero_width_char(c) || is_unicode_whitespace(c)) return true;
  // Default_Ignorable_Code_Point.
  return c == 0x034F || c == 0x061C || c == 0x3164 || c == 0xFFA0 ||
         (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

NormalizedText normalize_match_text(std::string_view text) {
  NormalizedText normalized;
  normalized.chars.reserve(text.size());
  normalized.source_start.reserve(text.size());
  normalized.source_end.reserve(text.size());
  normalized.source_char_count =
      detail::for_each_kept_char(text, [&](char32_t c, std::size_t position) {
        normalized.chars.push_back(c);
        normalized.source_start.push_back(position);
        normalized.source_end.push_back(position + 1);
      });
  return normalized;
}

std::string normalize_match_string(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::for_each_kept_char(text, [&](char32_t c, std::size_t) { append_utf8(out, c); });
  return out;
}

bool is_blank_for_match(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_ignorable_char(next_utf8_char(text, pos))) return false;
  }
  return true;
}

}  // namespace quarnelle::compliance
