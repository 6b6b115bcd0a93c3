/*
 * Checks how text is normalised for matching: characters are folded, lower-cased or dropped, and
 * each one that survives keeps the index of the source character it came from. Tables pin chosen
 * cases, while sweeps over code points compare the hand-written predicates and the mapping with
 * ICU's property data and lower-casing. The last group feeds malformed UTF-8 to the decoder and
 * requires decoder, scalar count and normaliser to agree on the number of source characters.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "services/text_rules/normalize.h"
#include "shared/unicode.h"
#include "services/text_rules/text_chars.h"

namespace quarnelle::compliance {
namespace {

struct NormalizeCase {
  const char* name;
  std::string input;
  std::u32string chars;
  // Positions count source characters, not bytes, and dropped characters still take one. In the
  // first case the ideographic space at 1 and the zero width space at 3 vanish, so the survivors
  // sit at 0, 2 and 4.
  std::vector<std::size_t> source_start;
  std::size_t source_char_count;
};

TEST(NormalizeMatchText, MapsAndDropsCharactersWithTheirSourcePositions) {
  const std::vector<NormalizeCase> cases = {
      {"full width, ideographic space, zero width", "A　Ｂ\u200Bc", U"abc", {0, 2, 4}, 5},
      {"dotted capital I lowers to two characters", "xİ", U"xi\u0307", {0, 1, 1}, 2},
      {"capital sigma without context", "ΑΣ", U"ασ", {0, 1}, 2},
      {"combining accent dropped", "e\u0301x", U"ex", {0, 2}, 3},
      {"full-width digits and percent", "１００％", U"100%", {0, 1, 2, 3}, 4},
      {"emoji counts as one character", "😀Ａ", U"😀a", {0, 1}, 2},
      {"default ignorables dropped", "\uFE0Fa\U000E0001\u034Fb\u3164", U"ab", {1, 4}, 6},
      {"white space and controls dropped", "\u00A0\u3000\t\r\n\u0085\u2028\u0001\u007F", U"", {}, 9},
      {"only U+FF01..U+FF5E fold", "！～｟", U"!~｟", {0, 1, 2}, 3},
      {"empty", "", U"", {}, 0},
  };
  for (const NormalizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const NormalizedText n = normalize_match_text(c.input);
    EXPECT_EQ(n.chars, c.chars);
    EXPECT_EQ(n.source_start, c.source_start);
    ASSERT_EQ(n.source_end.size(), c.source_start.size());
    // An output character comes from exactly one source character, so its half-open range is one
    // long even when two outputs share a source: İ at 1 gives i and U+0307, both with the range 1
    // to 2.
    for (std::size_t k = 0; k < n.source_end.size(); ++k) EXPECT_EQ(n.source_end[k], n.source_start[k] + 1);
    EXPECT_EQ(n.source_char_count, c.source_char_count);
    EXPECT_EQ(normalize_match_string(c.input), encode_utf8(c.chars));
  }
}

TEST(IgnorableChars, MatchTheUnicodePropertiesTheyStandFor) {
  // The hand-written ranges must be exactly Default_Ignorable_Code_Point,
  // White_Space and the C0/C1 controls, over the whole code space.
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogate code points are no characters of their own and have no valid UTF-8 form, so
    // decoded text cannot hold them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // White_Space covers just a few of the controls, such as tab and U+0085, so the two ranges add
    // the rest.
    const bool expected = u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                          u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || c < 0x20 || (c >= 0x7F && c <= 0x9F);
    ASSERT_EQ(is_ignorable_char(static_cast<char32_t>(c)), expected) << std::hex << c;
  }
}

// The normaliser's rules spelled out with ICU alone, one character at a time.
std::u32string reference_normalization(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  const bool ignorable = u_hasBinaryProperty(u, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                         u_hasBinaryProperty(u, UCHAR_WHITE_SPACE) || c < 0x20 || (c >= 0x7F && c <= 0x9F);
  // The accent blocks are tested on the source character, before lower-casing. That is why U+0307
  // is dropped when it stands in the text but kept when İ lowers to i plus U+0307.
  const bool combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                         (c >= 0xFE20 && c <= 0xFE2F);
  if (ignorable || combining) return U"";
  // Folding comes before lower-casing so that full-width capitals end as plain small letters:
  // U+FF21 minus 0xFEE0 is 0x41, A, which then lowers to a.
  const char32_t mapped = c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c;
  // Two units hold any code point, since one above U+FFFF becomes a surrogate pair. The append
  // macro checks no bounds.
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(mapped));
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  // The character is lowered with no neighbours, so a capital sigma gives σ and not the word-final
  // form. The normaliser has to match this even inside a word, as the ΑΣ case above shows.
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  std::u32string out;
  // U16_NEXT moves k on by one or two units, so the loop header has no increment of its own.
  for (int32_t k = 0; k < length;) {
    UChar32 unit;
    U16_NEXT(lowered, k, length, unit);
    out.push_back(static_cast<char32_t>(unit));
  }
  return out;
}

TEST(NormalizeMatchText, AgreesWithTheUnicodeTablesForEveryCharacter) {
  std::string text;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // append_utf8 adds to the string, so without the clear each check would see the earlier
    // characters as well.
    text.clear();
    append_utf8(text, c);
    ASSERT_EQ(normalize_match_text(text).chars, reference_normalization(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(IgnorableChars, ZeroWidthSetIsExactlyTheListedCharacters) {
  const std::vector<char32_t> zero_width = {0x00AD, 0x180E, 0x200B, 0x2060, 0x2061,
                                            0x2062, 0x2063, 0x2064, 0xFEFF};
  // This sweep ends with the second plane, at U+1FFFF.
  for (char32_t c = 0; c < 0x20000; ++c) {
    const bool listed = std::find(zero_width.begin(), zero_width.end(), c) != zero_width.end();
    ASSERT_EQ(is_zero_width_char(c), listed) << std::hex << static_cast<unsigned>(c);
    // The zero width characters must be a subset of the ignorable ones, or text holding one of
    // them would not count as blank.
    if (listed) {
      EXPECT_TRUE(is_ignorable_char(c));
    }
  }
}

TEST(IsBlankForMatch, CountsOnlyIgnorableCharacters) {
  EXPECT_TRUE(is_blank_for_match(""));
  EXPECT_TRUE(is_blank_for_match(" \u200B\t\u3000\r\n"));
  EXPECT_FALSE(is_blank_for_match(" a "));
  // A lone combining accent is not blank, yet normalises to nothing.
  EXPECT_FALSE(is_blank_for_match("\u0301"));
  EXPECT_EQ(normalize_match_string("\u0301"), "");
}

}  // namespace
}  // namespace quarnelle::compliance

namespace quarnelle::compliance {
namespace {

TEST(DecodeUtf8, CountsEachBrokenSequenceAsOneReplacementCharacter) {
  // A cut-off but so far valid prefix is one replacement: E4 B8 gives one. Where the second byte
  // cannot follow the lead, the lead ends alone and each stray continuation byte counts too, so E0
  // 80 80 gives three. The literal "\xFF" is split from "b" because the hex escape would otherwise
  // take the b as a digit.
  const std::vector<std::pair<std::string, std::u32string>> cases = {
      {"a中😀", U"a中😀"},
      {"a\xFF" "b", U"a\uFFFDb"},
      {"\xE4\xB8", U"\uFFFD"},                             // truncated ideograph
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xE4\x41\x42", U"\uFFFDAB"},                      // lead byte without continuation
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& [text, chars] : cases) {
    EXPECT_EQ(decode_utf8(text), chars);
    EXPECT_EQ(count_scalar_values(text), chars.size());  // the shared count agrees
    EXPECT_EQ(normalize_match_text(text).source_char_count, chars.size());
  }
}

}  // namespace
}  // namespace quarnelle::compliance
