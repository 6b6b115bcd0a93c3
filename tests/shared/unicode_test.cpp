#include <gtest/gtest.h>

#include <string>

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
