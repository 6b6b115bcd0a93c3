#pragma once
// The storyboard import's parser: cleans a text (byte-order marks, a fenced
// code block around a chat model's answer), takes its format from the
// request or detects it (JSON, table, labelled blocks, prompt list), and
// reads it into a preview. Spreadsheets go to the xlsx reader.
//
// Pure; thread-safe (the constant tables are built once, safely).

#include <optional>
#include <string>
#include <variant>

#include "services/storyboard_import/import_records.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

struct TextSource {
  std::string text;
  // Recognised encoding of a file; none for pasted text.
  std::optional<std::string> encoding;
  // Lower-cased extension of a file, without the dot; none for pasted text.
  std::optional<std::string> extension;
};

struct SpreadsheetSource {
  std::string bytes;
};

using ImportSource = std::variant<TextSource, SpreadsheetSource>;

// Every failure is InvalidInput with a message for the user.
Result<ImportPreview> parse_import_source(const ImportSource& source, const ImportParseRequest& request);

}  // namespace quarnelle::storyboard_import
