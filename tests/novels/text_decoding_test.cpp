/*
 * Checks how bytes of unknown encoding become UTF-8 text, first on short byte strings, then on a
 * large text, then on files. The small table fixes the choice between UTF-8, UTF-16 and GBK
 * together with the replacement of bad bytes. The large text compares decoding in one call with
 * decoding handed out in parts. The last test writes one novel in four forms and expects the same
 * split preview from them, which needs the iconv program on the machine.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services/novels/novel_import.h"
#include "shared/atomic_file.h"
#include "shared/text_decoding.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

using testing::run_program;
using testing::TempDir;

// Both texts are std::string so that they can hold NUL bytes. A case with a NUL inside must pass
// its length, because a bare literal would end at the first NUL.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(TextDecoding, PicksTheEncodingByMarkAndValidity) {
  // A hex escape takes in all hex digits after it, so "\xFF" "A" must stay split or the A would
  // join the escape. The surrogate pair reads as D83D DE00: 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600. A broken sequence costs its lead byte alone: 81 30 41 gives U+FFFD, then "0" and "A"
  // as plain text.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"plain UTF-8", "第一章 天", "第一章 天"},
      {"UTF-8 with mark", "\xEF\xBB\xBF第一章", "第一章"},
      {"UTF-8 with two marks keeps the second", "\xEF\xBB\xBF\xEF\xBB\xBF甲", "\uFEFF甲"},
      {"UTF-16LE with mark", std::string("\xFF\xFE\x32\x75\x0A\x00", 6), "甲\n"},
      {"UTF-16BE with mark", std::string("\xFE\xFF\x75\x32\x00\x41", 6), "甲A"},
      {"UTF-16LE surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\U0001F600"},
      {"UTF-16LE lone surrogates", std::string("\xFF\xFE\x3D\xD8\x41\x00\x00\xDE", 8), "\uFFFDA\uFFFD"},
      {"UTF-16LE odd final byte", std::string("\xFF\xFE\x41\x00\x42", 5), "A\uFFFD"},
      {"UTF-16 without mark but valid UTF-8 stays UTF-8", std::string("A\0B\0", 4), std::string("A\0B\0", 4)},
      {"GBK", "\xB5\xDA\xD2\xBB\xD5\xC2", "第一章"},
      // Longer than a short string's inline buffer, shorter than twice it.
      {"GBK of 18 bytes decoded", "\xB5\xDA\xD2\xBB\xD5\xC2\xB5\xDA\xD2\xBB\xD5\xC2", "第一章第一章"},
      {"mark then invalid UTF-8 is GBK", "\xEF\xBB\xBF\xB5\xDA", "第"},
      {"GBK euro sign and bad bytes", "\x80\xFF" "A", "€\uFFFDA"},
      {"GBK bad trail keeps an ASCII byte", "\x81\x7F" "B", "\uFFFD\x7F" "B"},
      {"GBK truncated at the end", "\xB5\xDA\xB5", "第\uFFFD"},
      {"GB18030 four-byte sequences", "\x81\x30\x81\x30\x84\x31\xA4\x39\x90\x30\x81\x30", "\u0080\uFFFF\U00010000"},
      {"GB18030 broken four-byte sequence", "\x81\x30\x41", "\uFFFD" "0A"},
      // The Encoding Standard's index, not GB18030-2005's private-use mappings.
      {"GBK A3A0 is the ideographic space", "\xA3\xA0", "\u3000"},
      {"GB18030-2022 vertical forms and ideographs", "\xA6\xD9\xA6\xF3\xFE\x59\xFE\xA0",
       "\uFE10\uFE19\u9FB4\u9FBB"},
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode_text_any_encoding(c.bytes), c.text) << c.name;
  }
}

// A large GBK text is decoded in parts on several threads; the answer must be
// the one pass's, also with malformed sequences right before the line feeds
// where the parts are cut.
TEST(TextDecoding, ALargeGbkTextDecodesAsInOnePass) {
  // The expected texts hold with a line feed appended because a line feed is no trail byte: after
  // a dangling lead byte it survives, and U+FFFD stands for the lead byte alone.
  const DecodeCase lines[] = {
      {"GBK", "\xB5\xDA\xD2\xBB\xD5\xC2", "第一章"},
      {"euro and bad bytes", "\x80\xFF" "A", "€\uFFFDA"},
      {"lead byte before the line feed", "\xB5\xDA\xB5", "第\uFFFD"},
      {"broken four-byte sequence", "\x81\x30\x41", "\uFFFD" "0A"},
      {"four-byte sequences", "\x81\x30\x81\x30\x90\x30\x81\x30", "\u0080\U00010000"},
      {"ideographic space", "\xA3\xA0\xA3\xA0", "\u3000\u3000"},
  };
  std::string bytes;
  std::string expected;
  // The size is tested between full rounds of the six lines, so the text passes 5 MiB and stops
  // right after a line feed.
  while (bytes.size() < (std::size_t{5} << 20)) {
    for (const DecodeCase& line : lines) {
      bytes += line.bytes + "\n";
      expected += line.text + "\n";
    }
  }
  bytes += "\xB5";  // cut off at the very end
  expected += "\uFFFD";
  // A failed EXPECT_EQ would print texts of several megabytes, while EXPECT_TRUE reports just the
  // comparison.
  EXPECT_TRUE(decode_gbk(bytes) == expected);
  EXPECT_TRUE(decode_text_any_encoding(bytes) == expected);
  EXPECT_FALSE(decode_gbk_strict(bytes).has_value());

  // Decoded a part at a time: every part but the last ends at a line end,
  // and the parts joined are the one pass's text.
  std::string joined;
  std::size_t parts = 0;
  std::size_t parts_cut_inside_a_line = 0;
  const auto decoded = decode_text_any_encoding_in_parts(bytes, [&](std::string_view part) -> Status {
    // Looks at the end of the previous parts when the next one arrives. The final part is thus
    // exempt, as it must be: it ends in the cut-off byte, not in a line feed.
    if (!joined.empty() && joined.back() != '\n') ++parts_cut_inside_a_line;
    joined += part;
    ++parts;
    return {};
  });
  ASSERT_TRUE(decoded.has_value());
  EXPECT_GT(parts, 10u);
  EXPECT_EQ(parts_cut_inside_a_line, 0u);
  EXPECT_TRUE(joined == expected);

  // An error of the receiver ends the decoding with it.
  std::size_t taken = 0;
  const auto stopped = decode_text_any_encoding_in_parts(bytes, [&](std::string_view) -> Status {
    ++taken;
    // The receiver's own error must come back unchanged, and a count of one shows that it isn't
    // called again after failing.
    return fail(AppError::invalid_input("stop"));
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().text, "stop");
  EXPECT_EQ(taken, 1u);
}

TEST(TextDecoding, MissingFileIsAnIoError) {
  TempDir dir;
  auto text = read_text_file_any_encoding(dir / "missing.txt");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind, AppErrorKind::Io);
  EXPECT_NE(text.error().text.find("No such file or directory"), std::string::npos);
}

// One novel saved by different editors: every form previews the same.
TEST(TextDecoding, SameNovelInEveryEncodingPreviewsIdentically) {
  TempDir dir;
  const std::string novel =
      "序：这是一本书\r\n\r\n第一章 山门\r\n　　少年推开山门，天色微明。\r\n\r\n"
      "第二章 下山\r\n他背起行囊，走过石阶。\r\nChapter 3 尾声\r\n完。\r\n";
  const auto utf8 = dir / "utf8.txt";
  ASSERT_TRUE(write_file_atomically(utf8, novel).has_value());
  ASSERT_TRUE(write_file_atomically(dir / "bom.txt", "\xEF\xBB\xBF" + novel).has_value());

  // iconv writes no byte order mark when the byte order is named in the target, so the mark is put
  // in front by hand below.
  const auto utf16 = run_program({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", utf8.string()});
  ASSERT_EQ(utf16.exit_code, 0);
  ASSERT_TRUE(write_file_atomically(dir / "utf16.txt", "\xFF\xFE" + utf16.output).has_value());
  const auto gbk = run_program({"iconv", "-f", "UTF-8", "-t", "GBK", utf8.string()});
  ASSERT_EQ(gbk.exit_code, 0);
  // If the output equalled the input, gbk.txt would merely repeat the UTF-8 case.
  ASSERT_NE(gbk.output, novel);
  ASSERT_TRUE(write_file_atomically(dir / "gbk.txt", gbk.output).has_value());

  for (const char* rule : {"regex", "blank", "markdown"}) {
    auto expected = preview_novel_split(utf8, rule, std::nullopt);
    ASSERT_TRUE(expected.has_value());
    // Comparing the dumped text makes the order of members count as well as their values.
    const std::string expected_json = nlohmann::ordered_json(*expected).dump();
    for (const char* file : {"bom.txt", "utf16.txt", "gbk.txt"}) {
      EXPECT_EQ(read_text_file_any_encoding(dir / file).value(), novel) << file;
      auto preview = preview_novel_split(dir / file, rule, std::nullopt);
      ASSERT_TRUE(preview.has_value()) << file;
      EXPECT_EQ(nlohmann::ordered_json(*preview).dump(), expected_json) << rule << " " << file;
    }
  }
  auto regex_preview = preview_novel_split(dir / "gbk.txt", "regex", std::nullopt);
  // Punctuation counts as words, while headings and the indent don't: the first chapter has 6 + 1
  // + 4 + 1 = 12. Text before the first heading gets a title of its own.
  EXPECT_EQ(nlohmann::ordered_json(*regex_preview).dump(),
            R"([{"title":"开头","word_count":7},{"title":"第一章 山门","word_count":12},)"
            R"({"title":"第二章 下山","word_count":11},{"title":"Chapter 3 尾声","word_count":2}])");
}

}  // namespace
}  // namespace quarnelle
