#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

TEST(Unicode, TrimRemovesWhiteSpaceOnlyAtBothEnds) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"  abc \t\n", "abc"},
      {"\u3000全角空格\u3000", "全角空格"},
      {"\u00A0nbsp\u00A0", "nbsp"},
      {"\u200Bzwsp\u200B", "\u200Bzwsp\u200B"},  // U+200B is not White_Space
      {"\uFEFFbom", "\uFEFFbom"},
      {"\u2028\u2029\u0085\u1680\u202F\u205F x y \u2000\u200A", "x y"},
      {" a \u3000 b ", "a \u3000 b"},
      {"", ""},
      {" \u3000 ", ""},
      {"\xFF ", "\xFF"},  // a broken byte is kept, never a space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty()) << c.text;
  }
}

// The program's white-space test is written out for speed; it must agree
// with ICU's White_Space property on every code point.
TEST(Unicode, WhiteSpaceAgreesWithIcuEverywhere) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_unicode_whitespace(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Unicode, CountsScalarValuesAndWords) {
  const struct {
    std::string text;
    std::size_t scalars;
    std::size_t words;
  } cases[] = {
      {"hello world", 11, 10},
      {"天地玄黄，宇", 6, 6},
      {"天地，玄黄 宇", 7, 6},
      {"😀 a\u3000b\u00A0", 6, 3},
      {"\u200B", 1, 1},
      {"👨‍👩‍👧", 5, 5},  // a family emoji is five scalar values
      {"", 0, 0},
      {"\t\r\n ", 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_scalar_values(c.text), c.scalars) << c.text;
    EXPECT_EQ(count_words(c.text), c.words) << c.text;
  }
}

TEST(Unicode, Utf16LengthsAndOffsetsWithEmoji) {
  const std::string text = "a😀中b";  // bytes: 1 + 4 + 3 + 1; UTF-16 units: 1 + 2 + 1 + 1
  EXPECT_EQ(utf16_length(text), 5u);
  const struct {
    std::size_t byte;
    std::optional<std::size_t> utf16;
  } cases[] = {
      {0, 0}, {1, 1}, {5, 3}, {8, 4}, {9, 5},
      {2, std::nullopt},   // inside the emoji
      {6, std::nullopt},   // inside 中
      {10, std::nullopt},  // past the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_offset_of_byte(text, c.byte), c.utf16) << c.byte;
    if (c.utf16) {
      EXPECT_EQ(byte_offset_of_utf16(text, *c.utf16), c.byte) << c.byte;
    }
  }
  EXPECT_EQ(byte_offset_of_utf16(text, 2), std::nullopt);  // between surrogate halves
  EXPECT_EQ(byte_offset_of_utf16(text, 6), std::nullopt);
}

TEST(Unicode, Utf8Validation) {
  const struct {
    std::string text;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"plain 中文 😀", true, "plain 中文 😀"},
      {"a\xFF" "b", false, "a\uFFFDb"},
      {"\xC0\xAF", false, "\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xE4\xB8", false, "\uFFFD"},                 // truncated
      {std::string("nul\0ok", 6), true, std::string("nul\0ok", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(to_valid_utf8(c.text), c.repaired) << c.text;
  }
  EXPECT_EQ(utf8_multibyte_length("\xF0\x9F\x98\x80!"), 4u);
  EXPECT_EQ(utf8_multibyte_length("\xF4\x90\x80\x80"), 0u);  // above U+10FFFF
  EXPECT_EQ(utf8_multibyte_length("a"), 0u);
}

// The fast check (ASCII words skipped, sequences checked by their ranges)
// agrees with the decoding repair on random text of every shape.
TEST(Unicode, Utf8ValidationAgreesWithRepair) {
  std::mt19937 random(7);
  const unsigned char bytes[] = {'a', ' ', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  const std::string pieces[] = {"中文", "😀", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "plain ascii text"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      if (random() % 3 == 0)
        text += pieces[random() % std::size(pieces)];
      else
        text += static_cast<char>(bytes[random() % std::size(bytes)]);
    }
    ASSERT_EQ(is_valid_utf8(text), to_valid_utf8(text) == text) << text;
  }
}

// Long texts are judged sixteen bytes at a time; the answers must be the
// ones of a walk character by character, wherever a sequence, a white-space
// character or a broken byte falls against the block edges and the ends.
TEST(Unicode, BlockwiseCountAndValidityAgreeWithACharacterWalk) {
  const auto walked_words = [](std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::size_t words = 0;
    for (std::int32_t at = 0; at < length;) {
      UChar32 c = 0;
      U8_NEXT(bytes, at, length, c);
      if (c < 0 || !is_unicode_whitespace(static_cast<char32_t>(c))) ++words;
    }
    return words;
  };
  std::mt19937 random(11);
  const unsigned char bytes[] = {'a', ' ', '\t', '\r', '\n', 0x0B, 0x7F, 0x80, 0x85, 0x8A, 0x8B, 0x9A, 0x9F,
                                 0xA0, 0xA8, 0xAF, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3,
                                 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  const std::string pieces[] = {"中文", "😀", "\u3000", "\u00A0", "\u0085", "\u1680", "\u2000", "\u200A",
                                "\u200B", "\u2028", "\u2029", "\u202F", "\u205F", "\u3001", "\u2009",
                                "\u00A1", "\u1681", "\u2080", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
                                "\xE0\xA0\x80", "\xF0\x90\x80\x80", "plain ascii text "};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const bool broken = round % 4 == 0;
    const int length = static_cast<int>(random() % 90);
    while (static_cast<int>(text.size()) < length) {
      if (!broken || random() % 3 != 0)
        text += pieces[random() % std::size(pieces)];
      else
        text += static_cast<char>(bytes[random() % std::size(bytes)]);
    }
    const bool valid = to_valid_utf8(text) == text;
    ASSERT_EQ(is_valid_utf8(text), valid) << text;
    ASSERT_EQ(count_words(text), walked_words(text)) << text;
  }
  // Texts long enough that the running tallies are folded into the totals
  // many times over; every other one with a broken byte near its end.
  for (int round = 0; round < 8; ++round) {
    std::string text;
    while (text.size() < 9000u + 4000u * static_cast<unsigned>(round)) text += pieces[random() % std::size(pieces)];
    if (round % 2 == 1) text[text.size() - 2 - static_cast<std::size_t>(round)] = '\xFF';
    ASSERT_EQ(is_valid_utf8(text), to_valid_utf8(text) == text) << round;
    ASSERT_EQ(count_words(text), walked_words(text)) << round;
  }
  // A sequence cut off by the end of a long text.
  const std::string long_text(40, 'a');
  EXPECT_FALSE(is_valid_utf8(long_text + "\xE4\xB8"));
  EXPECT_EQ(count_words(long_text + "\xE4\xB8"), 41u);
  EXPECT_FALSE(is_valid_utf8(long_text + "\xF0\x9F\x98"));
  EXPECT_TRUE(is_valid_utf8(long_text + "\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace quarnelle

namespace quarnelle {
namespace {

TEST(Unicode, TrimsOneEndAndTakesLeadingCharacters) {
  EXPECT_EQ(trim_start_unicode_whitespace("\u3000 a b \t"), "a b \t");
  EXPECT_EQ(trim_end_unicode_whitespace("\u3000 a b \t\u3000"), "\u3000 a b");
  EXPECT_EQ(trim_end_unicode_whitespace(" \n"), "");
  EXPECT_EQ(take_scalar_values("天地玄黄", 2), "天地");
  EXPECT_EQ(take_scalar_values("ab", 30), "ab");
  EXPECT_EQ(take_scalar_values("", 3), "");
}

}  // namespace
}  // namespace quarnelle
