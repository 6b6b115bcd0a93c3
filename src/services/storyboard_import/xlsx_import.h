#pragma once
// The spreadsheet branch of the storyboard import: guards the archive, opens
// the workbook, chooses a worksheet (the one asked for, else the first visible
// one with values) and maps its rows like any other table.
//
// Pure; thread-safe.

#include <string_view>

#include "services/storyboard_import/import_records.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

// `bytes` is the whole xlsx file. Every failure is InvalidInput with a
// message for the user.
Result<ImportPreview> parse_xlsx_source(std::string_view bytes, const ImportParseRequest& request);

}  // namespace quarnelle::storyboard_import
