/*
 * Takes an xlsx file from bytes to a finished preview. The archive is opened and its unpacked
 * sizes checked, the workbook is read, choose_sheet picks a worksheet and loads its rows, and
 * map_table_rows feeds them to a collector from which the preview is assembled. The archive and
 * workbook stay alive for the whole function, because the chosen rows can view strings the
 * workbook holds.
 */
#include "services/storyboard_import/xlsx_import.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/storyboard_import/column_mapping.h"
#include "services/storyboard_import/import_collector.h"
#include "services/storyboard_import/xlsx_archive.h"
#include "services/storyboard_import/xlsx_workbook.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

// `sheet` points into the workbook's worksheet list and `rows` may view its shared strings, so a
// ChosenSheet must not outlive the workbook.
struct ChosenSheet {
  const WorksheetInfo* sheet;
  SheetRows rows;
};

Result<ChosenSheet> choose_sheet(const XlsxWorkbook& workbook, const ImportParseRequest& request,
                                 const std::vector<std::string>& names, const std::vector<std::string>& hidden) {
  const std::string_view wanted = request.sheet ? trim_unicode_whitespace(*request.sheet) : std::string_view{};
  if (!wanted.empty()) {
    // A sheet asked for by name is taken even when it is hidden or has no values; the name must
    // match exactly, including case.
    for (const auto& sheet : workbook.worksheets()) {
      if (sheet.name != wanted) continue;
      QN_TRY(auto rows, workbook.read_sheet_rows(sheet));
      return ChosenSheet{&sheet, std::move(rows)};
    }
    return fail(AppError::invalid_input(
        fmt::format("xlsx 里没有名为「{}」的工作表，可选：{}", wanted, fmt::join(names, "、"))));
  }
  for (const auto& sheet : workbook.worksheets()) {
    if (sheet.hidden) continue;
    // Sheets are read in workbook order until one has rows, so empty sheets in front are skipped,
    // but an error in one of them ends the import.
    QN_TRY(auto rows, workbook.read_sheet_rows(sheet));
    if (!rows.rows.empty()) return ChosenSheet{&sheet, std::move(rows)};
  }
  const std::string hint =
      hidden.empty() ? std::string()
                     : fmt::format("（隐藏的工作表：{}，可用 sheet 参数显式指定）", fmt::join(hidden, "、"));
  return fail(AppError::invalid_input(fmt::format("xlsx 里没有可见的非空工作表{}", hint)));
}

}  // namespace

Result<ImportPreview> parse_xlsx_source(std::string_view bytes, const ImportParseRequest& request) {
  if (request.format != ImportFormat::auto_detect && request.format != ImportFormat::table) {
    return fail(AppError::invalid_input("xlsx 文件只能按「表格」格式解析"));
  }
  QN_TRY(XlsxArchive archive, XlsxArchive::open(bytes));
  // Has to come before XlsxWorkbook::open, which already decompresses and parses parts.
  QN_CHECK(archive.check_unpacked_sizes());
  QN_TRY(XlsxWorkbook workbook, XlsxWorkbook::open(archive));
  std::vector<std::string> names;
  std::vector<std::string> hidden;
  for (const auto& sheet : workbook.worksheets()) {
    names.push_back(sheet.name);
    if (sheet.hidden) hidden.push_back(sheet.name);
  }
  if (names.empty()) return fail(AppError::invalid_input("xlsx 里没有工作表"));
  QN_TRY(ChosenSheet chosen, choose_sheet(workbook, request, names, hidden));

  ImportCollector collector("行");
  QN_TRY(TableMapping table, map_table_rows(chosen.rows.rows, request, collector));
  finish_collector(collector);
  ImportPreview preview =
      assemble_import_preview("table", std::nullopt, std::move(table.headers), std::move(table.mapping),
                              std::move(collector));
  preview.table_kind = "xlsx";
  // `names` and `hidden` are moved only now, since choose_sheet needed them for its messages.
  preview.sheets = std::move(names);
  preview.hidden_sheets = std::move(hidden);
  preview.sheet = chosen.sheet->name;
  return preview;
}

}  // namespace quarnelle::storyboard_import
