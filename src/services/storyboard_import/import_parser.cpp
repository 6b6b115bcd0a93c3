/*
 * Turns a text or spreadsheet source into an import preview. Text is stripped of byte order marks
 * and narrowed to its fenced block if it has exactly one usable one; its format then comes from
 * the request or from detection, and the matching reader fills one collector. Detection hands on
 * what it has worked out, the parsed JSON or the Markdown answer, so that it is not computed
 * twice. Its warnings wait in a list, because the collector needs the format for its unit word.
 * Spreadsheets skip all of this and go straight to their own reader.
 */
#include "services/storyboard_import/import_parser.h"

#include <fmt/format.h>

#include "services/storyboard_import/block_text.h"
#include "services/storyboard_import/column_mapping.h"
#include "services/import_text/delimited_text.h"
#include "services/storyboard_import/json_import.h"
#include "services/storyboard_import/markdown_table.h"
#include "services/storyboard_import/shot_fields.h"
#include "services/storyboard_import/xlsx_import.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::string_view kFenceWarning = "已忽略围栏外的说明文字（只取 ``` 代码块里的内容）";
constexpr std::string_view kRelaxedWarning = "JSON 含注释或尾逗号，已按宽松规则容忍后解析";

// The text to parse: the source's own text (a BOM removed), or the inside of
// its one fenced code block.
struct PreparedText {
  // A view into the source, which must outlive this object; fenced owns its text because the block
  // is rebuilt line by line.
  std::string_view whole;
  std::optional<std::string> fenced;
  std::vector<std::string_view> pending_warnings;
  std::string_view text() const { return fenced ? std::string_view(*fenced) : whole; }
};

// Any indentation is allowed, and text may follow the backticks, so an opening line with a
// language name qualifies.
bool is_fence_line(std::string_view line) { return trim_start_unicode_whitespace(line).starts_with("```"); }

std::vector<std::string_view> split_lines(std::string_view text) {
  // Lines as the text's own line iterator gives them: split at LF, a
  // trailing CR removed, no empty last line after a final LF.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The lines inside the one fenced code block of the text, when it has exactly
// one and it holds something; the caller notes text outside it.
std::optional<std::string> fenced_block(std::string_view text, bool& outside_text) {
  // A text without three backticks has no fence line to look for.
  if (text.find("```") == std::string_view::npos) return std::nullopt;
  const auto lines = split_lines(text);
  std::vector<std::size_t> fences;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_fence_line(lines[i])) fences.push_back(i);
  }
  // An unclosed fence or several blocks leave it unclear what to take, so the whole text is used
  // then.
  if (fences.size() != 2) return std::nullopt;
  const std::size_t f0 = fences[0];
  const std::size_t f1 = fences[1];
  // substr(3) is in range because is_fence_line found the three backticks. A further backtick, as
  // when a snippet opens and closes on one line, means that this is no opening fence.
  const std::string_view opening = trim_unicode_whitespace(lines[f0]).substr(3);
  if (opening.find('`') != std::string_view::npos) return std::nullopt;
  if (trim_unicode_whitespace(lines[f1]) != "```") return std::nullopt;
  bool has_content = false;
  for (std::size_t i = f0 + 1; i < f1; ++i) has_content = has_content || !is_blank(lines[i]);
  if (!has_content) return std::nullopt;
  // The lines are joined with LF only, so a block from a CRLF text comes out with plain LF
  // endings.
  std::string inner;
  for (std::size_t i = f0 + 1; i < f1; ++i) {
    if (i > f0 + 1) inner.push_back('\n');
    inner.append(lines[i]);
  }
  inner.push_back('\n');
  // Written only when a block is returned; on the earlier exits the caller's value stands.
  outside_text = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if ((i < f0 || i > f1) && !is_blank(lines[i])) outside_text = true;
  }
  return inner;
}

Result<PreparedText> prepare_text(std::string_view text) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  PreparedText prepared;
  prepared.whole = text;
  bool outside_text = false;
  if (auto inner = fenced_block(text, outside_text)) {
    prepared.fenced = std::move(*inner);
    if (outside_text) prepared.pending_warnings.push_back(kFenceWarning);
  }
  if (is_blank(prepared.text())) return fail(AppError::invalid_input("没有可解析的内容：文本为空"));
  return prepared;
}

// The cells of the first non-blank line, trimmed and without surrounding
// double quotes, name at least two different fields.
bool first_line_names_fields(std::string_view text) {
  const auto line = first_nonblank_line(text);
  if (!line) return false;
  // Guessed from the whole text, though only the first line is split with it.
  const char delimiter = sniff_delimiter(text);
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = line->find(delimiter, start);
    std::string_view cell = trim_unicode_whitespace(line->substr(start, end == std::string_view::npos ? end : end - start));
    while (cell.starts_with('"')) cell.remove_prefix(1);
    while (cell.ends_with('"')) cell.remove_suffix(1);
    if (auto field = lookup_field_alias(cell)) {
      // Repeats count once: 场景,动作 gives two fields and passes, 场景,场景 gives one and does not.
      if (std::find(fields.begin(), fields.end(), *field) == fields.end()) fields.push_back(*field);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields.size() >= 2;
}

// json and markdown stay empty when the request names the format; parse_text_source then does that
// work itself.
struct Detected {
  ImportFormat format;
  std::optional<nlohmann::ordered_json> json;
  // Whether the text holds a Markdown table, when detection already looked.
  std::optional<bool> markdown;
};

// The order of the tests decides. A leading bracket settles on JSON, and a parse error is returned
// instead of trying the other formats. Next come a Markdown table, then a csv or tsv extension or
// a first line naming known fields, then at least two labelled segments; whatever is left is taken
// as a list of prompts.
Result<Detected> detect_format(const PreparedText& prepared, const TextSource& source,
                               std::vector<std::string_view>& pending) {
  const std::string_view t = trim_unicode_whitespace(prepared.text());
  if (t.starts_with('[') || t.starts_with('{')) {
    QN_TRY(auto document, parse_relaxed_json(t, true));
    // The strict parse is only a probe: its document is discarded, and its failure where the
    // relaxed parse succeeded is what triggers the warning.
    if (!parse_strict_json(t, last_repeated_key_wins())) pending.push_back(kRelaxedWarning);
    return Detected{ImportFormat::json, std::move(document), std::nullopt};
  }
  if (looks_like_markdown_table(prepared.text())) return Detected{ImportFormat::table, std::nullopt, true};
  const bool table = source.extension == "csv" || source.extension == "tsv" || first_line_names_fields(prepared.text());
  if (table) return Detected{ImportFormat::table, std::nullopt, false};
  if (count_labelled_segments(prepared.text()) >= 2) return Detected{ImportFormat::blocks, std::nullopt, false};
  return Detected{ImportFormat::prompts, std::nullopt, false};
}

const char* unit_of(ImportFormat format) {
  switch (format) {
    case ImportFormat::json: return "项";
    case ImportFormat::table: return "行";
    case ImportFormat::blocks: return "块";
    default: return "条";
  }
}

Result<ImportPreview> parse_text_source(const TextSource& source, const ImportParseRequest& request) {
  QN_TRY(PreparedText prepared, prepare_text(source.text));
  std::vector<std::string_view> pending = prepared.pending_warnings;
  Detected detected{request.format, std::nullopt, std::nullopt};
  if (request.format == ImportFormat::auto_detect) {
    QN_TRY(detected, detect_format(prepared, source, pending));
  }
  ImportCollector collector(unit_of(detected.format));
  for (std::string_view warning : pending) add_import_warning(collector, 0, std::nullopt, "format", std::string(warning));

  TableMapping table;
  std::optional<std::string> table_kind;
  switch (detected.format) {
    case ImportFormat::json: {
      if (!detected.json) {
        QN_TRY(detected.json, parse_relaxed_json(prepared.text(), false));
      }
      QN_CHECK(collect_json_shots(*detected.json, collector));
      break;
    }
    case ImportFormat::table: {
      std::vector<TableRow> rows;
      if (detected.markdown ? *detected.markdown : looks_like_markdown_table(prepared.text())) {
        QN_TRY(rows, read_markdown_rows(prepared.text()));
        table_kind = "markdown";
      } else {
        QN_TRY(DelimitedTable delimited, parse_delimited_text(prepared.text()));
        if (delimited.cut) {
          add_import_warning(collector, 0, std::nullopt, "",
                             fmt::format("行数超过 {}，仅扫描前 {} 行", kMaxTableRows, kMaxTableRows));
        }
        rows = std::move(delimited.rows);
        table_kind = "delimited";
      }
      QN_TRY(table, map_table_rows(rows, request, collector));
      break;
    }
    case ImportFormat::blocks: collect_blocks(prepared.text(), collector); break;
    case ImportFormat::prompts:
    // detect_format gives back a concrete format, so auto_detect does not get this far; the label
    // completes the switch.
    case ImportFormat::auto_detect: collect_prompts(prepared.text(), request.prompts_split, collector); break;
  }
  // Needs the final counts, and must precede the move of the collector below.
  finish_collector(collector);
  // For formats other than table the headers and the mapping are still empty here.
  ImportPreview preview = assemble_import_preview(import_format_name(detected.format), source.encoding,
                                                  std::move(table.headers), std::move(table.mapping),
                                                  std::move(collector));
  preview.table_kind = std::move(table_kind);
  return preview;
}

}  // namespace

Result<ImportPreview> parse_import_source(const ImportSource& source, const ImportParseRequest& request) {
  if (const auto* spreadsheet = std::get_if<SpreadsheetSource>(&source)) {
    return parse_xlsx_source(spreadsheet->bytes, request);
  }
  return parse_text_source(std::get<TextSource>(source), request);
}

}  // namespace quarnelle::storyboard_import
