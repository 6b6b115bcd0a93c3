#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/compliance/bmp_set.h"
#include "services/compliance/start_sieve.h"
#include "services/text_rules/text_chars.h"
#include "services/compliance/utf8_window.h"

namespace quarnelle::compliance::detail {
namespace {

using Instructions = StartSieve::Instructions;

// The instruction sets this processor can run, best last.
std::vector<Instructions> runnable_instructions() {
  std::vector<Instructions> sets;
  const Instructions best = StartSieve::best_instructions();
  if (best == Instructions::ssse3 || best == Instructions::avx2) sets.push_back(Instructions::ssse3);
  if (best == Instructions::avx2) sets.push_back(Instructions::avx2);
  return sets;
}

// The character whose first byte is at `bytes`, for an ASCII byte or a lead
// of a well-formed three-byte form.
char32_t char_at(const unsigned char* bytes) {
  std::size_t pos = 0;
  return next_utf8_char(std::string_view(reinterpret_cast<const char*>(bytes), 3), pos);
}

// Random text of every kind of byte, over every 64-byte stretch, with every
// instruction set the processor runs: the sieve sorts the bytes exactly as
// the plain classification does, passes every ASCII character and
// three-byte form that may begin a pattern, and nothing that is not a
// character start.
TEST(StartSieve, SiftsLikeThePlainClassificationAndKeepsEveryStart) {
  const std::vector<std::string> pieces = {
      "最", "第", "特", "有", "的", "是", "１", "％", "1", "a", "A", "%", " ", "\n", "，", "。", "é", "😀", "\u200B",
      "\u3000", "\xff", "\x80", "\xE4\xBD", "\xE0\x80\xAF", "\xE0\xA4\x80", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF0\x9F\x98",
  };
  BmpSet starts;
  for (const char32_t c : std::u32string(U"最第特1aA１")) starts.insert(c);
  const std::vector<Instructions> sets = runnable_instructions();
  if (sets.empty()) GTEST_SKIP() << "this processor has no sieve instructions";

  std::mt19937 random(20261218);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 200) text += pieces[random() % pieces.size()];
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (const Instructions set : sets) {
      const StartSieve sieve(starts, set);
      ASSERT_TRUE(sieve.usable());
      for (std::size_t at = 0; at + k_window_reach <= text.size(); ++at) {
        SCOPED_TRACE(testing::Message() << "round " << round << " at " << at << " set " << static_cast<int>(set));
        const Utf8Window plain = classify_utf8_window(bytes + at);
        Utf8Window sifted;
        const std::uint64_t passed = sieve.sift(bytes + at, sifted);
        ASSERT_EQ(sifted.ascii, plain.ascii);
        ASSERT_EQ(sifted.three_byte, plain.three_byte);
        ASSERT_EQ(sifted.other, plain.other);
        ASSERT_EQ(passed & ~(plain.ascii | plain.three_byte), 0u);
        for (unsigned i = 0; i < k_window_bytes; ++i) {
          const bool start = ((plain.ascii | plain.three_byte) >> i) & 1;
          if (start && starts.contains(char_at(bytes + at + i))) {
            ASSERT_TRUE((passed >> i) & 1) << "byte " << i;
          }
        }
      }
    }
  }
}

// The window's kinds on a small fixture: a three-byte form cut by the end of
// the 64 bytes belongs to the stretch it begins in; an overlong form and a
// surrogate are no three-byte characters.
TEST(Utf8Window, SortsFormsAtTheEdgesAndBrokenForms) {
  std::string text(62, 'x');
  text += "最x";  // lead at byte 62, its last byte past the 64
  text += std::string(10, 'x');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const Utf8Window edge = classify_utf8_window(bytes);
  EXPECT_EQ(edge.three_byte, std::uint64_t{1} << 62);
  EXPECT_EQ(edge.other, 0u);

  const std::string broken = "\xE0\x80\xAF\xED\xA0\x80\xE0\xA4\x80" + std::string(70, 'x');
  const Utf8Window kinds = classify_utf8_window(reinterpret_cast<const unsigned char*>(broken.data()));
  EXPECT_EQ(kinds.three_byte, std::uint64_t{1} << 6);
  EXPECT_EQ(kinds.other, 0x3Fu);
}

}  // namespace
}  // namespace quarnelle::compliance::detail
