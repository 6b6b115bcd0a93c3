// Reading an import file: the checks before parsing, encoding detection and
// the delimited-text reader shared by the table imports.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/import_text/delimited_text.h"
#include "services/import_text/import_file.h"
#include "support/temp_dir.h"

namespace quarnelle::storyboard_import {
namespace {

using namespace std::string_literals;

// Checks the steps before an import is parsed, one at a time and with no state shared between the
// tests. check_import_file judges a path by type, size and kind of file; decode_import_text turns
// bytes into text and names the encoding; parse_delimited_text splits text into records, with
// sniff_delimiter choosing the separator; normalize_header_key reduces a header to the form used
// for matching. The tables pair an input with the exact result or message, and the long-field
// tests aim at the places where a fast scan could miss a special byte.
TEST(DecodeImportText, RecognisesEncodingsAndRefusesBinary) {
  struct Case {
    std::string bytes;
    const char* encoding;  // null: refused with `message`
    // Null beside an encoding means that the text comes out as the very bytes given.
    const char* text_or_message;
  };
  // Two control characters in a hundred pass and three are refused; these strings stand on either
  // side of that limit. Characters are counted, not bytes: U+0080 takes two bytes but counts once.
  // The cases keep pointers into both strings, so they are declared before the table.
  const std::string hundred_with_two_controls = std::string(98, 'a') + "\x01\x02";
  const std::string hundred_with_three_controls = std::string(97, 'a') + "\x01\x02\x03";
  // A byte-order mark settles the encoding: EF BB BF followed by FF is refused as damaged UTF-8
  // and not tried as GBK, and FF FE followed by a lone surrogate fails as UTF-16LE. Without a mark
  // UTF-8 is tried and then GBK, which is how C3 E6 CB AA reads as 面霜. Tab, CR and LF do not count
  // as controls, nor does U+00A0.
  const Case cases[] = {
      {"\xEF\xBB\xBFname", "UTF-8 (BOM)", "name"},
      {"\xFF\xFEn\0a\0"s, "UTF-16LE", "na"},
      {"\xFE\xFF\0n\0a"s, "UTF-16BE", "na"},
      {"n\0a\0"s, nullptr, "文件看起来是二进制文件（含 NUL 字节），不是文本"},
      {"\xC3\xE6\xCB\xAA", "GBK", "面霜"},
      {"\xFF\xFF\xFF", nullptr, "无法识别文件编码（既不是 UTF-8 也不是 GBK），可能不是文本文件"},
      {"\xEF\xBB\xBF\xFF", nullptr, "文件按 UTF-8 解码失败，可能已损坏"},
      {"\xFF\xFE\x00\xD8"s, nullptr, "文件按 UTF-16LE 解码失败，可能已损坏"},
      {hundred_with_two_controls, "UTF-8", hundred_with_two_controls.c_str()},
      {hundred_with_three_controls, nullptr, "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {"a\tb\r\nc\n", "UTF-8", "a\tb\r\nc\n"},
      // U+0080..U+009F and DEL count as control characters too.
      {std::string(98, 'a') + "\xC2\x80\x7F", "UTF-8", nullptr},
      {std::string(97, 'a') + "\xC2\x9F\x7F\x1B", nullptr, "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {std::string(97, 'a') + "\xC2\xA0\xC2\xA0\x1B", "UTF-8", nullptr},
      // Controls inside a whole eight-byte word, at the start and mid-text.
      {"\x01\x02\x03"s + std::string(97, 'a'), nullptr, "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {"\x01\x02"s + std::string(98, 'a'), "UTF-8", nullptr},
      {"\xC2\x80\x7F\x1B"s + std::string(97, 'a'), nullptr, "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {std::string(48, 'a') + "\x01\x02\x03" + std::string(49, 'a'), nullptr,
       "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {std::string(45, 'a') + "\xC2\x9F\x1B\x7F" + std::string(52, 'a'), nullptr,
       "文件含大量控制字符，疑似二进制 / 乱码，不是文本"},
      {std::string(45, 'a') + "\xC2\x9F\x1B" + std::string(53, 'a'), "UTF-8", nullptr},
  };
  for (const auto& c : cases) {
    auto decoded = decode_import_text(c.bytes);
    if (c.encoding) {
      ASSERT_TRUE(decoded) << c.text_or_message << ": " << decoded.error().text;
      EXPECT_EQ(decoded->encoding, c.encoding);
      EXPECT_EQ(decoded->text, c.text_or_message ? c.text_or_message : c.bytes);
    } else {
      ASSERT_FALSE(decoded) << c.text_or_message;
      EXPECT_EQ(decoded.error().text, c.text_or_message);
    }
  }
}

TEST(CheckImportFile, RefusesWhatIsNotASmallFileOfAnAcceptedType) {
  testing::TempDir dir("import-file");
  // The stream closes when the lambda returns, so the file has its full size before any check
  // runs.
  auto write = [&](const std::string& name, std::size_t size) {
    const auto path = dir.path() / name;
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'a');
    return path.string();
  };
  // Named .csv so that the type is accepted and the refusal must come from the kind of file.
  // Opening a pipe for reading would wait for a writer, so it has to be turned away before it is
  // read.
  const std::string fifo = (dir.path() / "pipe.csv").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The message lists the types in this order.
  static constexpr std::string_view kAccepted[] = {"csv", "tsv", "txt", "xlsx", "json", "md"};
  struct Case {
    std::string path;
    const char* message;  // null: accepted
  };
  // Exactly 10 MiB is still accepted. A name without a dot is refused with an empty type, shown as
  // 「.」.
  const Case cases[] = {
      {write("Data.CSV", 3), nullptr},
      {write("exact.csv", 10 * 1024 * 1024), nullptr},
      {write("big.csv", 12 * 1024 * 1024), "文件过大（12.0 MB，上限 10 MB）"},
      {write("notes.docx", 1), "不支持的文件类型「.docx」（仅支持 csv / tsv / txt / xlsx / json / md）"},
      {write("noext", 1), "不支持的文件类型「.」（仅支持 csv / tsv / txt / xlsx / json / md）"},
      {dir.path().string(), "选中的是文件夹，请选择具体文件"},
      {fifo, "选中的不是普通文件"},
      {(dir.path() / "missing.csv").string(), nullptr},
  };
  for (const auto& c : cases) {
    auto checked = check_import_file(c.path, kAccepted);
    // The missing file also has a null message, though it is refused: its message contains the
    // path and is put together here, so this test must come before the one for accepted files.
    if (c.path.ends_with("missing.csv")) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text, "文件不存在：" + c.path);
    } else if (c.message == nullptr) {
      EXPECT_TRUE(checked) << c.path << ": " << checked.error().text;
      if (checked) {
        // Both accepted files end in csv, and Data.CSV shows that the extension is returned in
        // lower case.
        EXPECT_EQ(checked->extension, "csv");
      }
    } else {
      ASSERT_FALSE(checked) << c.path;
      EXPECT_EQ(checked.error().text, c.message);
      EXPECT_TRUE(checked.error().is(AppErrorKind::InvalidInput));
    }
  }
}

TEST(DelimitedText, SniffsTheDelimiterAndReadsQuotedRecords) {
  // Blank lines are passed over, and the first line with content decides: two semicolons beat one
  // comma.
  EXPECT_EQ(sniff_delimiter("\n  \na;b;c,d\n"), ';');
  // On a tie the comma wins.
  EXPECT_EQ(sniff_delimiter("a,b;c"), ',');
  // A tab inside quotes is not counted.
  EXPECT_EQ(sniff_delimiter("\"a\tb\",c"), ',');
  // A tab outside quotes wins even against more commas.
  EXPECT_EQ(sniff_delimiter("a\tb,c,d"), '\t');
  auto table = parse_delimited_text("名称,说明\r\n\r\n面霜,\"多行\r\n说明，含\"\"引号\"\"\"\n  \n乳液\n");
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rows.size(), 4u);
  EXPECT_EQ(table->rows[1].line, 3u);
  EXPECT_EQ(table->rows[1].cells, (std::vector<std::string>{"面霜", "多行\n说明，含\"引号\""}));
  EXPECT_EQ(table->rows[2].line, 5u);
  // A line of blanks is a record with one cell, unlike an empty line.
  EXPECT_EQ(table->rows[2].cells, (std::vector<std::string>{"  "}));
  EXPECT_EQ(table->rows[3].line, 6u);
  EXPECT_FALSE(table->cut);
}

TEST(DelimitedText, ReadsQuotesAndLineBreaksInLongFields) {
  // A quote inside a plain field is a character; text after a closing quote
  // joins the field; CR alone and CR LF inside quotes count as line breaks
  // once each; a quote left open runs to the end of the text.
  const std::string text = "镜号abcdefghijklmnop,h2\n"
                           "x\"y,\"a\rb\"\"c\r\"tail\n"
                           "\"open\r\nrest";
  auto table = parse_delimited_text(text);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->rows.size(), 3u);
  EXPECT_EQ(table->rows[0].cells, (std::vector<std::string>{"镜号abcdefghijklmnop", "h2"}));
  EXPECT_EQ(table->rows[1].line, 2u);
  EXPECT_EQ(table->rows[1].cells, (std::vector<std::string>{"x\"y", "a\nb\"c\ntail"}));
  EXPECT_EQ(table->rows[2].line, 5u);
  EXPECT_EQ(table->rows[2].cells, (std::vector<std::string>{"open\nrest"}));
}

// The reader passes over plain stretches eight bytes at a time: a
// delimiter, quote, CR or LF at any place of a long field, inside quotes or
// not, ends or joins it as it would anywhere else.
TEST(DelimitedText, FindsEachSpecialByteAtEveryOffsetOfALongField) {
  using Cells = std::vector<std::vector<std::string>>;
  // The comma is fixed, so no case depends on sniffing. A failed parse gives no rows, which then
  // differs from the expected ones.
  auto rows_of = [](const std::string& text) {
    auto table = parse_delimited_text(text, ',');
    Cells rows;
    if (table) {
      for (const auto& row : table->rows) rows.push_back(row.cells);
    }
    return rows;
  };
  const std::string tail(20, 'b');
  // Offsets 0 to 16 put the special byte at every place of two eight-byte words and at the start
  // of a third; the 20 letters after it keep the field long enough for whole words on the far side
  // as well.
  for (std::size_t offset = 0; offset <= 16; ++offset) {
    const std::string head(offset, 'a');
    struct Case {
      std::string text;
      Cells rows;
    };
    // A line break at the very start leaves an empty line, which gives no record.
    const Cells broken = offset == 0 ? Cells{{tail, "z"}} : Cells{{head}, {tail, "z"}};
    // The same breaks come bare and quoted: bare they end the record, quoted they stay in the
    // field, with CR and CR LF turned into a single LF. A doubled quote gives one quote.
    std::vector<Case> cases = {
        {head + "," + tail + ",z\n", {{head, tail, "z"}}},
        {head + "\n" + tail + ",z\n", broken},
        {head + "\r" + tail + ",z\n", broken},
        {head + "\r\n" + tail + ",z\n", broken},
        {"\"" + head + "," + tail + "\",z\n", {{head + "," + tail, "z"}}},
        {"\"" + head + "\"\"" + tail + "\",z\n", {{head + "\"" + tail, "z"}}},
        {"\"" + head + "\n" + tail + "\",z\n", {{head + "\n" + tail, "z"}}},
        {"\"" + head + "\r" + tail + "\",z\n", {{head + "\n" + tail, "z"}}},
        {"\"" + head + "\r\n" + tail + "\",z\n", {{head + "\n" + tail, "z"}}},
    };
    // A quote that does not open the field is a character of it.
    if (offset > 0) cases.push_back({head + "\"" + tail + ",z\n", {{head + "\"" + tail, "z"}}});
    for (const auto& c : cases) EXPECT_EQ(rows_of(c.text), c.rows) << "offset " << offset << ": " << c.text;
  }
}

TEST(DelimitedText, LimitsColumnsAndRows) {
  // 200 commas make 201 columns, one too many.
  std::string wide(200, ',');
  auto refused = parse_delimited_text("a" + wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "列数过多（单行超过 200 列），请检查分隔符是否选对，或删减列后再导入");
  // 199 commas make exactly 200 columns. In the second line the 200 commas are inside quotes and
  // so form a single cell.
  EXPECT_TRUE(parse_delimited_text("a" + std::string(199, ',') + "\n\"" + wide + "\""));
  std::string rows;
  // 20001 records fit, which leaves room for a header over 20000 rows.
  for (int i = 0; i < 20001; ++i) rows += "r\n";
  auto full = parse_delimited_text(rows);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->rows.size(), 20001u);
  EXPECT_FALSE(full->cut);
  // A record beyond the limit is dropped and reported through `cut`, while too many columns fail
  // the whole parse.
  auto over = parse_delimited_text(rows + "r\n");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->rows.size(), 20001u);
  EXPECT_TRUE(over->cut);
}

TEST(NormalizeHeaderKey, DropsSpacesAndMarksAndLowerCases) {
  // Blanks, hyphens, underscores, the middle dot, brackets and curly quotes are dropped, so these
  // spellings all end as one key.
  for (const char* header : {"Shot Type", "shot-type", "shot_type", "【SHOT·TYPE】", "“shot type”"}) {
    EXPECT_EQ(normalize_header_key(header), "shottype") << header;
  }
  // Not all punctuation goes: these marks stay part of the key.
  EXPECT_EQ(normalize_header_key("a!b?c;d"), "a!b?c;d");
  EXPECT_EQ(normalize_header_key("（商品名称）："), "商品名称");
}

}  // namespace
}  // namespace quarnelle::storyboard_import
