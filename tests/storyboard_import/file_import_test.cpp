// Picked files through the whole import: encodings, extensions, the xlsx
// reader (sheets, cell types, limits, damaged and hostile archives), each
// case a file and a request against the exact preview or the exact error.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "preview_expectation.h"
#include "services/storyboard_import/storyboard_import.h"
#include "support/gbk_text.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"

namespace quarnelle::storyboard_import {
namespace {

using nlohmann::ordered_json;
using testing::SheetState;
using testing::to_gbk;
using testing::XlsxFixture;
using testing::ZipEntrySpec;

// Takes picked files through the storyboard import and compares the whole outcome, not single
// fields. A test lists file bytes with request keys, and run_file_cases handles them one by one:
// it writes the file to a temporary directory, decodes the request from JSON, runs the preview and
// compares either the preview as JSON text or the failure by kind and text. Workbooks are built in
// memory by XlsxFixture, and zip_refusal supplies the one expected text that depends on the ZIP
// library in use. Two tests call the preview themselves, one for an absent file and one for texts
// too long to list.
struct FileCase {
  // The preview comes before the message, so a case that succeeds leaves the last argument off,
  // and one that fails passes null and then its message. File name and bytes are moved in, but the
  // other four arguments are kept as bare pointers: a text built at run time, such as
  // damaged_error, has to outlive the run_file_cases call.
  FileCase(const char* case_name, std::string file, std::string content, const char* request_keys,
           const char* brief_preview, const char* message = nullptr)
      : name(case_name),
        file_name(std::move(file)),
        bytes(std::move(content)),
        request(request_keys),
        expected(brief_preview),
        error(message) {}

  const char* name;
  // Its extension picks the reader, whatever the letter case: data.CSV is read as a table and
  // shots.XLSX as a workbook.
  std::string file_name;
  // May hold NUL bytes. Literals with NULs are passed with their length, such as the 8 bytes of
  // the UTF-16LE case, or they would end at the first NUL.
  std::string bytes;
  const char* request;   // JSON object of the request's other keys
  const char* expected;  // brief preview, or null
  const char* error;     // exact message when `expected` is null
};

// What the ZIP library says of bytes it cannot open as an archive; never
// empty.
std::string zip_refusal(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: the source reads from `bytes` and does not free it,
  // so `bytes` must stay alive until the archive or the source is released below.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  // The message belongs to `error`, so it is copied into a string before zip_error_fini releases
  // it. If the bytes open after all, the text stays empty and the expectation below fails the
  // calling test.
  std::string text = archive == nullptr ? zip_error_strerror(&error) : "";
  // A successful open hands the source to the archive, and zip_discard frees both. After a failed
  // open the source still belongs to this function and has to be freed here; doing both would free
  // it twice.
  if (archive != nullptr) zip_discard(archive);
  else if (source != nullptr) zip_source_free(source);
  zip_error_fini(&error);
  EXPECT_FALSE(text.empty());
  return text;
}

// A failed ASSERT returns from this function, so the cases after it do not run; a failed EXPECT
// lets the list go on.
void run_file_cases(const std::vector<FileCase>& cases) {
  testing::TempDir dir("storyboard-import");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / c.file_name;
    {
      // Cases may share a name, as those with hidden.xlsx do, so trunc replaces the earlier file.
      // Binary mode keeps line breaks as given, and the block closes the stream so that the bytes
      // are in the file before the import reads it.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    ordered_json object = ordered_json::parse(c.request);
    // Blanks and quotes go around the path, so that each case also depends on the import cleaning
    // it.
    object["file_path"] = "  \"" + path.string() + "\" ";
    // Decoding from JSON lets a case name the format as the front end would and leave out the keys
    // it does not care about.
    auto request = decode_record(object, RecordTag<ImportParseRequest>{});
    ASSERT_TRUE(request) << request.error();
    auto preview = preview_storyboard_import(*request);
    if (c.expected != nullptr) {
      ASSERT_TRUE(preview) << preview.error().text;
      // The brief JSON gives the members that matter to the case, and expected_preview completes
      // it. Comparing dumps instead of values makes the order of members count, and the indent
      // keeps a mismatch readable. A warning is written as row from 1, shot index from 0, field
      // and message: [2,1,...] is the second data row and shot 1, while [0,null,...] belongs to no
      // single row.
      EXPECT_EQ(ordered_json(*preview).dump(1), expected_preview(c.expected).dump(1));
    } else {
      ASSERT_FALSE(preview) << ordered_json(*preview).dump(1);
      EXPECT_TRUE(preview.error().is(AppErrorKind::InvalidInput));
      EXPECT_EQ(preview.error().text, c.error);
    }
  }
}

// The text 甲;乙 over 1;2 is given twice: as data.CSV it is a header and one data row, with a
// warning because neither header is known; as data.txt it is two prompts. UTF-16 needs its mark:
// with FF FE the text is decoded, without one the NUL bytes make the file count as binary.
TEST(FileImport, TextFilesReportTheirEncodingAndTypeDecidesTables) {
  run_file_cases({
      {"GBK csv", "shots.csv", to_gbk("场景,动作\n客厅,开门\n"), "{}",
       R"J({"encoding":"GBK","headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,"table_kind":"delimited"})J"},
      {"csv extension makes a table of unknown headers, split at semicolons", "data.CSV", "甲;乙\n1;2\n", "{}",
       R"J({"encoding":"UTF-8","headers":["甲","乙"],"mapping":[["甲",null],["乙",null]],"total_rows":1,
           "table_kind":"delimited",
           "warnings":[[0,null,"headers","表头没有任何一列匹配到已知字段（场景 / 景别 / 动作 / 对白 / 提示词 …），请手动指定列映射后重新解析"]]})J"},
      {"the same text as txt is a prompt list", "data.txt", "甲;乙\n1;2\n", "{}",
       R"J({"format":"prompts","encoding":"UTF-8","shots":[{"image_prompt":"甲;乙"},{"image_prompt":"1;2"}],
           "total_rows":2})J"},
      {"UTF-8 with a byte-order mark", "shots.json", "\xEF\xBB\xBF[\"日落\"]", "{}",
       R"J({"format":"json","encoding":"UTF-8 (BOM)","shots":[{"image_prompt":"日落"}],"total_rows":1,
           "warnings":[[0,null,"","数组里有 1 个字符串元素，已按提示词逐条导入（每条成为一镜的出图提示词）"]]})J"},
      {"UTF-16LE with a byte-order mark", "shots.md", std::string("\xFF\xFEx\0\n\0y\0", 8), "{}",
       R"J({"format":"prompts","encoding":"UTF-16LE","shots":[{"image_prompt":"x"},{"image_prompt":"y"}],
           "total_rows":2})J"},
      {"UTF-16 without a mark", "shots.txt", std::string("x\0y\0", 4), "{}", nullptr,
       "文件看起来是二进制文件（含 NUL 字节），不是文本"},
      {"xlsx that is not a zip", "shots.XLSX", "not a zip", "{}", nullptr, "文件不是有效的 xlsx（文件头不是 zip）"},
      {"unsupported type", "notes.docx", "x", "{}", nullptr,
       "不支持的文件类型「.docx」（仅支持 csv / tsv / txt / xlsx / json / md）"},
  });
}

TEST(FileImport, MissingFileNamesTheCleanedPath) {
  ImportParseRequest request;
  // Blanks alone do not count as pasted text, so the file is still what gets read.
  request.text = "  ";
  request.file_path = " \"/nonexistent/a.csv\" ";
  auto preview = preview_storyboard_import(request);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().text, "文件不存在：/nonexistent/a.csv");
}

// A sound workbook for the case that asks for JSON, so that the refusal has to come from the
// format and not from the contents.
std::string shot_table() {
  return XlsxFixture().sheet("分镜").row(1, {"场景", "动作"}).row(2, {"客厅", "开门"}).bytes();
}

TEST(XlsxImport, ChoosesTheSheetAndWritesCellsAsText) {
  XlsxFixture types;
  // 画面 maps to action and 备注 to notes. A row with notes alone counts as an empty shot, which gives
  // the warnings for sheet rows 3 and 17.
  types.sheet("类型").row(1, {"画面", "备注"});
  // An error value and the missing shared string 99 read as blank. Under date formats 45292 reads
  // 2024-01-01 and 45292.5 adds 12:00:00; a duration may pass 24 hours, so 1.5 reads 36:00:00.
  // Serial 60 stays a number: the 1900 system counts it as 29 February 1900, a day that did not
  // exist. A CR written as &#13; or _x000D_ joins the line feed after it into one break, and
  // _x005F_ is an escaped underscore, so b_x005F_x reads b_x. Row 18 has formats but no values, so
  // rows 2 to 19 give 17 shots.
  types.cell_xml(R"(<c r="A2" t="b"><v>1</v></c>)")
      .cell_xml(R"(<c r="A3" t="e"><v>#N/A</v></c><c r="B3" t="b"><v>0</v></c>)")
      .number("A4", "45292", XlsxFixture::kDateStyle)
      .number("A5", "45292.5", XlsxFixture::kDateTimeStyle)
      .number("A6", "0.75", XlsxFixture::kTimeStyle)
      .number("A7", "1.5", XlsxFixture::kDurationStyle)
      .number("A8", "60", XlsxFixture::kDateStyle)
      .number("A9", "0.1")
      .number("A10", "3.0")
      .number("A11", "1e21")
      .number("A12", "45292", XlsxFixture::kCustomDateStyle)
      .number("A13", "0.5", XlsxFixture::kCustomDurationStyle)
      .number("A14", "-2.5", XlsxFixture::kCustomNumberStyle)
      .cell_xml(R"(<c r="A15" t="inlineStr"><is><r><t>两</t></r><r><t xml:space="preserve">行&#13;
字</t></r><rPh><t>ignored</t></rPh></is></c>)")
      .cell_xml(R"(<c r="A16" t="str"><f>A1</f><v>公式结果</v></c>)")
      .cell_xml(R"(<c r="A17" t="s"><v>99</v></c><c r="B17" t="d"><v>2024-01-01T08:00:00</v></c>)")
      .cell_xml(R"(<c r="A18" s="1"/><c r="GS18" s="1"/>)")
      .cell_xml(R"(<c r="a19" t="inlineStr"><is><t>a_x000D_
b_x005F_x</t></is></c>)");
  // The first row with values is the header, wherever it stands. Warnings give both counts: data
  // row 1 here is sheet row 4.
  XlsxFixture from_row_three;
  from_row_three.sheet("表").row(3, {"场景", "景别"}).row(4, {"客厅", "大特写"});
  XlsxFixture date1904;
  // Serial 0 is the first day of the 1904 system, so the same number means another date once the
  // workbook sets that flag.
  date1904.date1904().sheet("表").row(1, {"画面"}).number("A2", "0", XlsxFixture::kDateStyle);
  XlsxFixture hidden_first;
  // Four cases read this book. With no sheet named, the import passes over the hidden 封面 and the
  // empty 空白 and takes 分镜. Asked for by name, the hidden sheet is read and the empty one refused.
  // The chart sheet is missing from the names offered, while the two sheets passed over are
  // listed.
  hidden_first.sheet("封面", SheetState::hidden).row(1, {"场景"}).row(2, {"隐藏"});
  hidden_first.chart_sheet("图表");
  hidden_first.sheet("空白");
  hidden_first.sheet("分镜").row(1, {"场景", "动作"}).row(2, {"客厅", "开门"});
  // Strings 0 to 3: 场景, 动作, 客厅 and one with a CR LF, each used by more
  // than one cell; -1 names no string.
  XlsxFixture reused;
  reused.sheet("表").row(1, {"场景", "动作"}).row(2, {"客厅", "甲\r\n乙"});
  // Row 3 repeats strings 2 and 3, and the CR LF of string 3 must read as one line break on both
  // uses. Row 4 takes the header's string 0 as an ordinary value and -1 reads as blank, so its
  // shot has a scene alone and draws a warning.
  reused.cell_xml(R"(<c r="A3" t="s"><v>2</v></c><c r="B3" t="s"><v>3</v></c>)")
      .cell_xml(R"(<c r="A4" t="s"><v>0</v></c><c r="B4" t="s"><v>-1</v></c>)");
  XlsxFixture only_hidden;
  // The sole values are in a very hidden sheet: the import refuses and names that sheet instead of
  // reading it unasked.
  only_hidden.sheet("草稿", SheetState::very_hidden).row(1, {"场景", "动作"}).row(2, {"客厅", "开门"});
  only_hidden.sheet("空白");
  run_file_cases({
      {"cell types", "types.xlsx", types.bytes(), "{}",
       R"J({"headers":["画面","备注"],"mapping":[["画面","action"],["备注","notes"]],
           "shots":[{"action":"TRUE"},{"notes":"FALSE"},{"action":"2024-01-01"},{"action":"2024-01-01 12:00:00"},
             {"action":"18:00:00"},{"action":"36:00:00"},{"action":"60"},{"action":"0.1"},{"action":"3"},
             {"action":"1000000000000000000000"},{"action":"2024-01-01"},{"action":"12:00:00"},{"action":"-2.5"},
             {"action":"两行\n字"},{"action":"公式结果"},{"notes":"2024-01-01T08:00:00"},{"action":"a\nb_x"}],
           "total_rows":17,"table_kind":"xlsx","sheets":["类型"],"sheet":"类型",
           "warnings":[[2,1,"","第 2 行（原始第 3 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"],
                       [16,15,"","第 16 行（原始第 17 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"a table starting at row 3", "late.xlsx", from_row_three.bytes(), "{}",
       R"J({"headers":["场景","景别"],"mapping":[["场景","scene"],["景别","shot_type"]],
           "shots":[{"scene":"客厅","shot_type":"大特写"}],"total_rows":1,"table_kind":"xlsx","sheets":["表"],"sheet":"表",
           "warnings":[[1,0,"","第 1 行（原始第 4 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"],
                       [1,0,"shot_type","第 1 行（原始第 4 行）：景别「大特写」不在 远景 / 全景 / 中景 / 近景 / 特写 内，已保留原值"]]})J"},
      {"shared strings used by many cells", "reused.xlsx", reused.bytes(), "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"甲\n乙"},{"scene":"客厅","action":"甲\n乙"},{"scene":"场景"}],
           "total_rows":3,"table_kind":"xlsx","sheets":["表"],"sheet":"表",
           "warnings":[[3,2,"","第 3 行（原始第 4 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"dates of the 1904 system", "mac.xlsx", date1904.bytes(), "{}",
       R"J({"headers":["画面"],"mapping":[["画面","action"]],"shots":[{"action":"1904-01-01"}],"total_rows":1,
           "table_kind":"xlsx","sheets":["表"],"sheet":"表"})J"},
      {"hidden and empty sheets are passed over", "hidden.xlsx", hidden_first.bytes(), "{}",
       R"J({"headers":["场景","动作"],"mapping":[["场景","scene"],["动作","action"]],
           "shots":[{"scene":"客厅","action":"开门"}],"total_rows":1,"table_kind":"xlsx",
           "sheets":["封面","空白","分镜"],"sheet":"分镜","hidden_sheets":["封面"]})J"},
      {"a hidden sheet asked for by name", "hidden.xlsx", hidden_first.bytes(),
       R"J({"sheet":" 封面 ","format":"table"})J",
       R"J({"headers":["场景"],"mapping":[["场景","scene"]],"shots":[{"scene":"隐藏"}],"total_rows":1,
           "table_kind":"xlsx","sheets":["封面","空白","分镜"],"sheet":"封面","hidden_sheets":["封面"],
           "warnings":[[1,0,"","第 1 行（原始第 2 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"an empty sheet asked for by name", "hidden.xlsx", hidden_first.bytes(), R"J({"sheet":"空白"})J", nullptr,
       "表格里没有内容"},
      {"only a hidden sheet has values", "only-hidden.xlsx", only_hidden.bytes(), "{}", nullptr,
       "xlsx 里没有可见的非空工作表（隐藏的工作表：草稿，可用 sheet 参数显式指定）"},
      {"an unknown sheet", "hidden.xlsx", hidden_first.bytes(), R"J({"sheet":"目录"})J", nullptr,
       "xlsx 里没有名为「目录」的工作表，可选：封面、空白、分镜"},
      {"xlsx read as json", "shots.xlsx", shot_table(), R"J({"format":"json"})J", nullptr,
       "xlsx 文件只能按「表格」格式解析"},
      {"no worksheet at all", "charts.xlsx", XlsxFixture().chart_sheet("图").bytes(), "{}", nullptr,
       "xlsx 里没有工作表"},
      {"no visible sheet with values and none hidden", "blank.xlsx", XlsxFixture().sheet("空").bytes(), "{}", nullptr,
       "xlsx 里没有可见的非空工作表"},
  });
}

// Shared strings and the sheet's own texts are kept in blocks of 64 KiB,
// texts over 16 KiB apart: many texts of up to 20,000 bytes cross both.
TEST(XlsxImport, KeepsLongTextsWhole) {
  // Counts the header row, so 59 shots are expected.
  constexpr int kRows = 60;
  // Gives 1 to 20,000 equal letters and then the row number, so a text cut short or swapped with
  // another row's shows. Row 2 with salt 0 is 1995 times 'c' and then "2"; rows 17 to 20 with salt
  // 0 pass 16 KiB, and row 21 falls back to 938 letters. The salt changes letter and length, so
  // the two texts of a row differ.
  auto text_of = [](int row, int salt) {
    const auto length = static_cast<std::size_t>((row * 997 + salt) % 20000 + 1);
    return std::string(length, static_cast<char>('a' + (row + salt) % 26)) + std::to_string(row);
  };
  XlsxFixture book;
  book.sheet("分镜").row(1, {"场景", "动作", "备注"});
  for (int row = 2; row <= kRows; ++row) {
    const std::string r = std::to_string(row);
    // Column A goes through the shared strings while column B keeps its text in the cell, so both
    // stores get long texts. The number in C has to survive between them and come out as plain
    // digits, 2000 in row 2.
    book.row(row, {text_of(row, 0)})
        .cell_xml("<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>" + text_of(row, 7) + "</t></is></c>")
        .number("C" + r, std::to_string(row * 1000));
  }
  testing::TempDir dir("storyboard-import");
  const auto path = dir.path() / "long.xlsx";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << book.bytes();
  }
  ImportParseRequest request;
  request.file_path = path.string();
  auto preview = preview_storyboard_import(request);
  ASSERT_TRUE(preview) << preview.error().text;
  // Has to be fatal, since the loop below indexes the shots by row.
  ASSERT_EQ(preview->shots.size(), static_cast<std::size_t>(kRows - 1));
  for (int row = 2; row <= kRows; ++row) {
    SCOPED_TRACE(row);
    const ShotDraft& shot = preview->shots[static_cast<std::size_t>(row - 2)];
    EXPECT_EQ(shot.scene, text_of(row, 0));
    EXPECT_EQ(shot.action, text_of(row, 7));
    EXPECT_EQ(shot.notes, std::to_string(row * 1000));
  }
}

TEST(XlsxImport, RefusesOversizedSheetsAndHostileArchives) {
  // The entries below repeat this MiB: 65 times passes the 64 MB limit of one part, 257 times the
  // 256 MB limit of the whole archive.
  const std::string mib(1024 * 1024, ' ');
  // Adds raw cells after a lone header, so a value can stand at a far reference without filling
  // the rows between.
  auto sheet_with = [](const std::string& cells) {
    return XlsxFixture().sheet("分镜").row(1, {"场景"}).cell_xml(cells).bytes();
  };
  // GS is the 201st column (7 × 26 + 19), and row 20001 is one past the row limit. Cells with a
  // format but no value do not count: the styled case has them at the same two places and is still
  // imported.
  const char* too_big =
      "表格过大（行 / 列 / 单元格数超过上限：最多 20000 行、200 列、1000000 个有值单元格），请删减后再导入";
  // A damaged archive is refused with the ZIP library's own reason, whose
  // words differ between its versions.
  const std::string damaged = std::string("PK\x03\x04", 4) + std::string(100, 'x');
  // FileCase keeps a pointer into this string, so it must stay in scope until run_file_cases
  // returns.
  const std::string damaged_error = "xlsx 打开失败（不是有效的 zip 包或已损坏）：" + zip_refusal(damaged);
  // Size limits are tried from two sides: parts that declare too much though they hold a few
  // bytes, and parts that declare 10 or 1000 bytes but unpack past the limit, which a check of
  // declared sizes alone would let through. The media parts count towards the total; at 150 MiB
  // apiece they are refused for the 256 MB total, not for the 64 MB of one part.
  run_file_cases({
      {"a value in column GS", "wide.xlsx", sheet_with(R"(<c r="GS2" t="inlineStr"><is><t>x</t></is></c>)"), "{}",
       nullptr, too_big},
      {"a value in row 20001", "long.xlsx", sheet_with(R"(<c r="A20001" t="inlineStr"><is><t>x</t></is></c>)"), "{}",
       nullptr, too_big},
      {"formatting without values far out", "styled.xlsx",
       sheet_with(R"(<c r="GS2" s="1"/><c r="A20001" s="1"/><c r="A2" t="inlineStr"><is><t>客厅</t></is></c>)"), "{}",
       R"J({"headers":["场景"],"mapping":[["场景","scene"]],"shots":[{"scene":"客厅"}],"total_rows":1,
           "table_kind":"xlsx","sheets":["分镜"],"sheet":"分镜",
           "warnings":[[1,0,"","第 1 行（原始第 2 行）：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留"]]})J"},
      {"shared strings declaring 100 MiB", "declared.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .row(1, {"场景"})
           .entry(ZipEntrySpec{"xl/sharedStrings.xml", "<sst/>", true, 100u * 1024 * 1024})
           .bytes(),
       "{}", nullptr, "xlsx 内部文件「xl/sharedStrings.xml」解压后超过 64 MB，疑似异常文件，已拒绝"},
      {"a worksheet of 65 MiB", "huge.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .row(1, {"场景"})
           .entry(ZipEntrySpec{"xl/worksheets/sheet1.xml", mib, true, std::nullopt, 65})
           .bytes(),
       "{}", nullptr, "xlsx 内部文件「xl/worksheets/sheet1.xml」解压后超过 64 MB，疑似异常文件，已拒绝"},
      {"a worksheet lying about its 65 MiB", "lying.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .row(1, {"场景"})
           .entry(ZipEntrySpec{"xl/worksheets/sheet1.xml", mib, true, 1000u, 65})
           .bytes(),
       "{}", nullptr, "xlsx 内部文件「xl/worksheets/sheet1.xml」解压后超过 64 MB，疑似异常文件，已拒绝"},
      {"other parts declaring 300 MiB together", "total.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .row(1, {"场景"})
           .entry(ZipEntrySpec{"xl/media/a.bin", "x", true, 150u * 1024 * 1024})
           .entry(ZipEntrySpec{"xl/media/b.bin", "x", true, 150u * 1024 * 1024})
           .bytes(),
       "{}", nullptr, "xlsx 压缩包解压后总体积超过 256 MB，疑似异常文件，已拒绝"},
      {"another part lying about its 257 MiB", "lying-total.xlsx",
       XlsxFixture().sheet("分镜").row(1, {"场景"}).entry(ZipEntrySpec{"xl/media/a.bin", mib, true, 10u, 257}).bytes(),
       "{}", nullptr, "xlsx 压缩包解压后总体积超过 256 MB，疑似异常文件，已拒绝"},
      {"a damaged archive", "damaged.xlsx", damaged, "{}", nullptr, damaged_error.c_str()},
      {"an archive without workbook", "empty.xlsx", testing::build_zip({{"a.txt", "x"}}), "{}", nullptr,
       "xlsx 打开失败（文件损坏或受密码保护）：缺少 xl/workbook.xml"},
      {"malformed workbook", "bad-book.xlsx",
       XlsxFixture().sheet("分镜").entry(ZipEntrySpec{"xl/workbook.xml", "<workbook><sheets>"}).bytes(), "{}", nullptr,
       "xlsx 打开失败（文件损坏或受密码保护）：第 1 行第 18 列：no element found"},
      {"a document type declaration", "entities.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .entry(ZipEntrySpec{
               "xl/worksheets/sheet1.xml",
               R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;">]><worksheet>&b;</worksheet>)"})
           .bytes(),
       "{}", nullptr, "解析工作表「分镜」失败：XML 含文档类型声明，不支持"},
      {"nesting beyond the cap", "deep.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .entry(ZipEntrySpec{"xl/worksheets/sheet1.xml",
                               [] {
                                 std::string deep;
                                 // A hundred tags are opened and none closed: the depth limit of
                                 // 64 is reached first, so the refusal names the nesting and not
                                 // the missing end.
                                 for (int i = 0; i < 100; ++i) deep += "<a>";
                                 return deep;
                               }()})
           .bytes(),
       "{}", nullptr, "解析工作表「分镜」失败：XML 嵌套超过 64 层"},
      {"more sheets than any workbook holds", "many-sheets.xlsx",
       XlsxFixture()
           .sheet("分镜")
           .entry(ZipEntrySpec{"xl/workbook.xml",
                               [] {
                                 std::string book = "<workbook><sheets>";
                                 // One more than the 10000 allowed. The sheets share a name and
                                 // have no relationship id, yet the count is what gets reported.
                                 for (int i = 0; i < 10001; ++i) book += "<sheet name=\"s\"/>";
                                 return book + "</sheets></workbook>";
                               }()})
           .bytes(),
       "{}", nullptr, "xlsx 打开失败（文件损坏或受密码保护）：工作表超过 10000 个"},
      {"a worksheet part missing", "no-sheet.xlsx",
       testing::build_zip(
           {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="表" r:id="rId1"/></sheets></workbook>)"},
            {"xl/_rels/workbook.xml.rels",
             R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/gone.xml"/></Relationships>)"}}),
       "{}", nullptr, "读取工作表「表」失败：缺少 xl/worksheets/gone.xml"},
  });
}

}  // namespace
}  // namespace quarnelle::storyboard_import
