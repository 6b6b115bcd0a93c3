#include <gtest/gtest.h>

#include <string>

#include "shared/ascii.h"

namespace quarnelle {
namespace {

// Extensions, hosts and header names are folded with these, so only 'A'..'Z'
// may change: the bytes of UTF-8 text and of Latin-1 capitals stay as they are.
TEST(Ascii, LowersOnlyAsciiCapitals) {
  const struct {
    std::string text;
    std::string lowered;
  } cases[] = {
      {"", ""},
      {"PNG", "png"},
      {"Content-Type: Application/JSON", "content-type: application/json"},
      {"@[`{AZaz09", "@[`{azaz09"},
      {"封面.JPG", "封面.jpg"},
      {"\xC4\xD6\xDC", "\xC4\xD6\xDC"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_lower(c.text), c.lowered) << c.text;
  static_assert(ascii_lower('Q') == 'q' && ascii_lower('q') == 'q' && ascii_lower('[') == '[');
  static_assert(ascii_lower(U'Q') == U'q' && ascii_lower(U'Ä') == U'Ä' && ascii_lower(U'Ｑ') == U'Ｑ');
}

TEST(Ascii, ComparesIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Connection", "connection"));
  EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
  EXPECT_FALSE(equals_ignoring_ascii_case("close", "closed"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC4", "\xE4"));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));
}

}  // namespace
}  // namespace quarnelle
