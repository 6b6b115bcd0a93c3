#include <gtest/gtest.h>

#include <string>

#include "shared/debug_quote.h"

namespace quarnelle {
namespace {

// The MCP decoder's and the package import's messages quote texts with this;
// the two differ only in how NUL is written.
TEST(DebugQuote, EscapesLikeRustDebug) {
  const struct {
    std::string text;
    std::string short_nul;
    std::string unicode_nul;
  } cases[] = {
      {"", R"("")", R"("")"},
      {"media/a b.png", R"("media/a b.png")", R"("media/a b.png")"},
      {"say \"hi\" \\ ok", R"("say \"hi\" \\ ok")", R"("say \"hi\" \\ ok")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")", R"("a\nb\rc\td")"},
      {std::string("x\0y", 3), R"("x\0y")", R"("x\u{0}y")"},
      {"\x1b[0m\x7f\x01", R"("\u{1b}[0m\u{7f}\u{1}")", R"("\u{1b}[0m\u{7f}\u{1}")"},
      {"封面 \xff", "\"封面 \xff\"", "\"封面 \xff\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_quoted(c.text), c.short_nul);
    EXPECT_EQ(debug_quoted(c.text, NulEscape::Unicode), c.unicode_nul);
  }
}

}  // namespace
}  // namespace quarnelle
