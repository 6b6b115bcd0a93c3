#pragma once
// Builds xlsx files (and plain ZIP archives) in memory for import tests, so
// that no binary fixture is checked in without its generator.
//
//   XlsxFixture book;
//   book.sheet("封面", SheetState::hidden).row(1, {"说明"});
//   book.sheet("分镜").row(1, {"场景", "动作"}).row(2, {"客厅", "开门"});
//   book.number("分镜", "C2", "45292", XlsxFixture::kDateStyle);
//   std::string bytes = book.bytes();
//
// Strings go through the shared-strings part; `cell_xml` puts any raw <c>
// element in a sheet. The styles part defines the cell styles named below.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnelle::testing {

struct ZipEntrySpec {
  ZipEntrySpec(std::string entry_name, std::string entry_data, bool deflated = true,
               std::optional<std::uint32_t> declared = std::nullopt, std::size_t times = 1)
      : name(std::move(entry_name)), data(std::move(entry_data)), deflate(deflated), declared_size(declared),
        repeat(times) {}

  std::string name;
  std::string data;
  bool deflate = true;
  // Uncompressed size written into the headers instead of the real one.
  std::optional<std::uint32_t> declared_size;
  // The entry holds `data` this many times (streamed: huge entries are never
  // held in memory whole).
  std::size_t repeat = 1;
};

// A ZIP archive of the entries, in order (no ZIP64, CRCs correct).
std::string build_zip(const std::vector<ZipEntrySpec>& entries);

enum class SheetState { visible, hidden, very_hidden };

class XlsxFixture {
 public:
  // Cell styles (indexes into cellXfs).
  static constexpr int kGeneralStyle = 0;
  static constexpr int kDateStyle = 1;          // built-in 14
  static constexpr int kDateTimeStyle = 2;      // built-in 22
  static constexpr int kDurationStyle = 3;      // built-in 46, [h]:mm:ss
  static constexpr int kTimeStyle = 4;          // built-in 21, h:mm:ss
  static constexpr int kCustomDateStyle = 5;    // "yyyy\"年\"m\"月\"d\"日\""
  static constexpr int kCustomDurationStyle = 6;  // "[mm]:ss"
  static constexpr int kCustomNumberStyle = 7;  // "0.00_);[Red]\(0.00\)"

  // Starts (or selects) a worksheet.
  XlsxFixture& sheet(const std::string& name, SheetState state = SheetState::visible);
  // A chart sheet in workbook order (not a worksheet).
  XlsxFixture& chart_sheet(const std::string& name);
  // Texts of one row from column A on (empty texts leave the cell out).
  XlsxFixture& row(int row_number, const std::vector<std::string>& texts);
  XlsxFixture& number(const std::string& ref, const std::string& value, int style = kGeneralStyle);
  XlsxFixture& cell_xml(const std::string& raw_cell);
  XlsxFixture& date1904();
  // An extra archive entry (replacing a generated part of the same name).
  XlsxFixture& entry(ZipEntrySpec spec);

  std::string bytes() const;

 private:
  struct Sheet {
    std::string name;
    SheetState state = SheetState::visible;
    bool chart = false;
    std::vector<std::string> cells;  // raw <c> elements in writing order
  };
  Sheet& current();
  int shared_string(const std::string& text);

  std::vector<Sheet> sheets_;
  std::size_t current_ = 0;
  std::vector<std::string> strings_;
  std::vector<ZipEntrySpec> extra_;
  bool date1904_ = false;
};

// "A", "B", … "Z", "AA" for column index 0, 1, … 25, 26.
std::string column_letters(std::size_t index);

}  // namespace quarnelle::testing
