#pragma once
// An xlsx workbook opened from its archive: the worksheets in workbook order
// with their visibility, the shared strings and the number formats that make
// numbers dates, times or durations; and the reading of one worksheet into
// text rows within the import's limits.
//
// Errors are InvalidInput with a message for the user. One workbook belongs
// to one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/import_text/delimited_text.h"
#include "services/storyboard_import/text_arena.h"
#include "services/storyboard_import/xlsx_archive.h"
#include "services/storyboard_import/xlsx_cell_text.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

inline constexpr std::size_t kMaxSheetRows = 20000;
inline constexpr std::size_t kMaxSheetColumns = 200;
inline constexpr std::size_t kMaxSheetCells = 1'000'000;
inline constexpr std::size_t kMaxSheetTextBytes = 64 * 1024 * 1024;

// Counts of workbook entries beyond which a file is taken for damaged (the
// parts are outside input: their sizes alone would let millions through).
inline constexpr std::size_t kMaxWorkbookSheets = 10000;
inline constexpr std::size_t kMaxRelationships = 10000;
// Cell styles beyond this many are read as general numbers (spreadsheet
// programs stop at 64,000).
inline constexpr std::size_t kMaxCellStyles = 65536;

// The shared strings, kept in an arena: millions of short strings cost a few
// bytes each, not a string object each, and the cells of a sheet view them
// instead of copying them.
class SharedStrings {
 public:
  void add(std::string_view text) { entries_.push_back(texts_.keep(text)); }
  // Gives back the room left by the list's growth once all are added: the
  // table is held while the whole sheet is read.
  void shrink_to_fit() { entries_.shrink_to_fit(); }
  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const { return entries_[index]; }

 private:
  TextArena texts_;
  std::vector<std::string_view> entries_;
};

struct WorksheetInfo {
  std::string name;
  // Path of its part inside the archive.
  std::string part;
  bool hidden = false;
};

// The non-empty rows of one worksheet. The cells view the workbook's shared
// strings and the sheet's own texts (numbers, inline strings, formula
// results), so the workbook must outlive them.
struct SheetRows {
  std::vector<TableRowView> rows;
  TextArena own_texts;
};

class XlsxWorkbook {
 public:
  // Fails with "xlsx 打开失败（文件损坏或受密码保护）：…".
  static Result<XlsxWorkbook> open(const XlsxArchive& archive);

  // Worksheets only (chart, dialog and macro sheets left out), in workbook order.
  const std::vector<WorksheetInfo>& worksheets() const { return worksheets_; }

  // The sheet's non-empty rows in ascending order, `line` being the 1-based
  // sheet row; cells are the texts by column, empty where nothing is.
  Result<SheetRows> read_sheet_rows(const WorksheetInfo& sheet) const;

 private:
  explicit XlsxWorkbook(const XlsxArchive& archive) : archive_(&archive) {}

  const XlsxArchive* archive_;
  std::vector<WorksheetInfo> worksheets_;
  SharedStrings shared_strings_;
  // Per cell style (xf) index.
  std::vector<NumberFormatKind> style_kinds_;
  bool date1904_ = false;
};

}  // namespace quarnelle::storyboard_import
