#pragma once
// Turns the rows of a table (text or spreadsheet) into shot drafts: names the
// columns from the header row, maps them to shot fields by their header names
// or by the user's manual mapping, and builds one draft per data row.
//
// Pure apart from the collector it fills; thread-safe.

#include <string>
#include <vector>

#include "services/import_text/delimited_text.h"
#include "services/storyboard_import/import_collector.h"
#include "services/storyboard_import/import_records.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

struct TableMapping {
  // The final column names (duplicates renamed, blanks named 列N).
  std::vector<std::string> headers;
  // One entry per column, in column order.
  std::vector<ColumnMapEntry> mapping;
};

// Fails (InvalidInput) when no row holds anything or the manual mapping names
// an unknown field.
Result<TableMapping> map_table_rows(const std::vector<TableRow>& rows, const ImportParseRequest& request,
                                    ImportCollector& collector);
Result<TableMapping> map_table_rows(const std::vector<TableRowView>& rows, const ImportParseRequest& request,
                                    ImportCollector& collector);

}  // namespace quarnelle::storyboard_import
