#pragma once
// The records of the storyboard import: what the front end asks for
// (`ImportParseRequest`) and what it gets back (`ImportPreview`, a list of
// shot drafts with warnings, the table's columns and, for spreadsheets, the
// worksheets). The import never writes anything; the user saves the drafts
// later with save_storyboard_from_draft.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/storyboard/storyboard_inputs.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle::storyboard_import {

enum class ImportFormat { auto_detect, json, table, blocks, prompts };
enum class PromptsSplit { line, paragraph };

// "json", "table", "blocks" or "prompts" ("auto" for auto_detect).
const char* import_format_name(ImportFormat format);

// In a request: the column whose final header equals `header` gets `field`
// (a field name or alias); none or empty unmaps it. In a preview: the column's
// header and the canonical field it was mapped to, or none.
struct ColumnMapEntry {
  std::string header;
  std::optional<std::string> field;
};

}  // namespace quarnelle::storyboard_import

QN_RECORD_FIELDS(quarnelle::storyboard_import::ColumnMapEntry, field("header", &R::header), field("field", &R::field));

namespace quarnelle::storyboard_import {

struct ImportParseRequest {
  ImportFormat format = ImportFormat::auto_detect;
  std::optional<std::string> text;
  std::optional<std::string> file_path;
  std::optional<std::string> sheet;
  // Absent counts as true.
  std::optional<bool> has_header;
  std::vector<ColumnMapEntry> column_map;
  PromptsSplit prompts_split = PromptsSplit::line;
};

}  // namespace quarnelle::storyboard_import

// The object form's members, for the front end's types. The reader is by hand
// (below): null keeps any member's default, the two choices are read from
// their names, and the array form takes the members in this order.
QN_RECORD_FIELDS(quarnelle::storyboard_import::ImportParseRequest, field("format", &R::format).defaulted(),
                 field("text", &R::text), field("file_path", &R::file_path), field("sheet", &R::sheet),
                 field("has_header", &R::has_header), field("column_map", &R::column_map).defaulted(),
                 field("prompts_split", &R::prompts_split).defaulted());

namespace quarnelle::storyboard_import {

// Object form by snake_case keys (unknown keys ignored), or array form: the
// seven values in the order format, text, file_path, sheet, has_header,
// column_map, prompts_split, trailing ones optional. A ColumnMapEntry is an
// object with a required `header`, or the array [header, field].
DecodeResult<ImportParseRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ImportParseRequest>);
DecodeResult<ColumnMapEntry> decode_record(const nlohmann::ordered_json& value, RecordTag<ColumnMapEntry>);

struct ImportWarning {
  // 1-based number of the item (row, block, entry, JSON item); 0 for the
  // whole import.
  std::size_t row = 0;
  // 0-based position in the preview's shots of the draft concerned.
  std::optional<std::size_t> shot_index;
  // "headers", "format", "shot_type", a JSON key, or empty.
  std::string field;
  std::string message;
  bool operator==(const ImportWarning&) const = default;
};

}  // namespace quarnelle::storyboard_import

QN_RECORD_FIELDS(quarnelle::storyboard_import::ImportWarning, field("row", &R::row),
                 field("shot_index", &R::shot_index), field("field", &R::field), field("message", &R::message));

namespace quarnelle::storyboard_import {

struct ImportPreview {
  std::string format;
  std::optional<std::string> encoding;
  std::vector<std::string> headers;
  std::vector<ColumnMapEntry> mapping;
  std::vector<ShotDraft> shots;
  std::vector<ImportWarning> warnings;
  std::size_t total_rows = 0;
  std::size_t skipped_empty_rows = 0;
  bool truncated = false;
  std::vector<std::string> sheets;
  std::optional<std::string> sheet;
  std::vector<std::string> hidden_sheets;
  // "delimited", "markdown" or "xlsx" for tables.
  std::optional<std::string> table_kind;
};

}  // namespace quarnelle::storyboard_import

QN_RECORD_FIELDS(quarnelle::storyboard_import::ImportPreview, field("format", &R::format),
                 field("encoding", &R::encoding), field("headers", &R::headers), field("mapping", &R::mapping),
                 field("shots", &R::shots), field("warnings", &R::warnings), field("total_rows", &R::total_rows),
                 field("skipped_empty_rows", &R::skipped_empty_rows), field("truncated", &R::truncated),
                 field("sheets", &R::sheets), field("sheet", &R::sheet), field("hidden_sheets", &R::hidden_sheets),
                 field("table_kind", &R::table_kind));

namespace quarnelle::storyboard_import {

void to_json(nlohmann::ordered_json& out, const ColumnMapEntry& entry);
void to_json(nlohmann::ordered_json& out, const ImportWarning& warning);
// Keys format, encoding, headers, mapping, shots, warnings, total_rows,
// skipped_empty_rows, truncated, sheets, sheet, hidden_sheets, table_kind.
void to_json(nlohmann::ordered_json& out, const ImportPreview& preview);
// The same records as JSON text, for calls that take their answer as text:
// the same members in the same order.
void write_json(JsonTextWriter& out, const ColumnMapEntry& entry);
void write_json(JsonTextWriter& out, const ImportWarning& warning);
void write_json(JsonTextWriter& out, const ImportPreview& preview);

}  // namespace quarnelle::storyboard_import
