/*
 * Settles which column feeds which field, then builds shot drafts from the data rows in one pass.
 * The first non-blank row names the columns, or numbered names stand in for it; aliases assign
 * fields, and manual entries override them. Rows are read only if at least one column has a field,
 * each going through set_draft_field cell by cell and then to push_draft. Reading also marks the
 * columns that hold data, and the warning about unmatched columns depends on those marks, so it
 * has to come last.
 */
#include "services/storyboard_import/column_mapping.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/storyboard_import/shot_fields.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

// One table column while it is being mapped. blank_header marks a made-up name, which keeps the
// column out of the alias lookup; has_data is set later, while the rows are read.
struct Column {
  std::string name;
  bool blank_header = false;
  std::optional<std::string_view> field;
  bool has_data = false;
};

template <typename Row>
bool row_is_blank(const Row& row) {
  return std::all_of(row.cells.begin(), row.cells.end(), [](std::string_view cell) { return is_blank(cell); });
}

std::string_view header_text(std::string_view text) {
  text = trim_unicode_whitespace(text);
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return trim_unicode_whitespace(text);
}

// Headers 场景, empty, 场景 become 场景, 列2 and 场景(2): blank ones are named by their 1-based position,
// repeats by their occurrence count. Names are compared after trimming, so 场景 with trailing spaces
// is a repeat too.
std::vector<Column> name_columns(const std::vector<std::string>& header_cells, ImportCollector& collector) {
  std::vector<Column> columns;
  columns.reserve(header_cells.size());
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t c = 0; c < header_cells.size(); ++c) {
    const std::string name(header_text(header_cells[c]));
    Column column;
    if (name.empty()) {
      column.name = fmt::format("列{}", c + 1);
      column.blank_header = true;
    } else {
      const std::size_t occurrence = ++seen[name];
      if (occurrence == 1) {
        column.name = name;
      } else {
        column.name = fmt::format("{}({})", name, occurrence);
        add_import_warning(collector, 0, std::nullopt, "headers",
                           fmt::format("表头「{}」重复，第 {} 次出现的列已改名为「{}」，不参与自动映射", name,
                                       occurrence, column.name));
      }
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

// Runs after the alias mapping, so an entry replaces what the header name gave, and a later entry
// for the same column replaces an earlier one. The field is checked before the header: an unknown
// field fails even if its header is not in the table, whereas an unknown header only warns.
Status apply_manual_mapping(std::vector<Column>& columns, const std::vector<ColumnMapEntry>& entries,
                            ImportCollector& collector) {
  for (const auto& entry : entries) {
    std::optional<std::string_view> field;
    // A missing or blank field is a valid choice: it leaves the column unassigned, which undoes an
    // automatic match.
    const std::string_view wanted = entry.field ? trim_unicode_whitespace(*entry.field) : std::string_view{};
    if (!wanted.empty()) {
      field = lookup_field_alias(wanted);
      if (!field) {
        return fail(AppError::invalid_input(fmt::format("列映射里的字段「{}」无效，可选：{}", wanted,
                                                        fmt::join(canonical_shot_fields(), " / "))));
      }
    }
    const std::string_view header = trim_unicode_whitespace(entry.header);
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&](const Column& candidate) { return candidate.name == header; });
    if (column == columns.end()) {
      add_import_warning(collector, 0, std::nullopt, "headers",
                         fmt::format("列映射里的表头「{}」不在表格中，已忽略", entry.header));
      continue;
    }
    column->field = field;
  }
  return {};
}

void warn_merged_fields(const std::vector<Column>& columns, ImportCollector& collector) {
  std::map<std::string_view, std::vector<std::string_view>> by_field;  // ascending byte order
  for (const auto& column : columns) {
    if (column.field) by_field[*column.field].push_back(column.name);
  }
  for (const auto& [field, names] : by_field) {
    if (names.size() < 2) continue;
    add_import_warning(collector, 0, std::nullopt, "headers",
                       fmt::format("多列映射到同一字段「{}」（{}），内容已按换行合并", field, fmt::join(names, "、")));
  }
}

// Rows of owned texts and rows of views are read alike.
template <typename Row>
Result<TableMapping> map_rows(const std::vector<Row>& rows, const ImportParseRequest& request,
                              ImportCollector& collector) {
  auto first = std::find_if(rows.begin(), rows.end(), [](const Row& row) { return !row_is_blank(row); });
  if (first == rows.end()) return fail(AppError::invalid_input("表格里没有内容"));
  const bool has_header = request.has_header.value_or(true);
  std::vector<std::string> header_cells;
  auto data_begin = first;
  if (has_header) {
    header_cells.assign(first->cells.begin(), first->cells.end());
    ++data_begin;
  } else {
    std::size_t widest = 0;
    // Without a header the widest row sets the column count, so no cell falls outside the columns.
    // The empty names turn into 列1, 列2 and so on, which the manual mapping can refer to.
    for (auto row = first; row != rows.end(); ++row) widest = std::max(widest, row->cells.size());
    header_cells.assign(widest, std::string());
  }
  std::vector<Column> columns = name_columns(header_cells, collector);
  if (has_header) {
    for (auto& column : columns) {
      if (!column.blank_header) column.field = lookup_field_alias(column.name);
    }
  }
  QN_CHECK(apply_manual_mapping(columns, request.column_map, collector));
  warn_merged_fields(columns, collector);

  TableMapping result;
  for (const auto& column : columns) {
    result.headers.push_back(column.name);
    result.mapping.push_back(ColumnMapEntry{
        column.name, column.field ? std::optional<std::string>(std::string(*column.field)) : std::nullopt});
  }
  const auto data_rows = static_cast<std::size_t>(rows.end() - data_begin);
  const bool any_mapped = std::any_of(columns.begin(), columns.end(), [](const Column& c) { return c.field; });
  if (!any_mapped) {
    // The rows are counted in one go, blank ones included, and the names are returned without
    // drafts so that the user can choose a mapping and parse again.
    collector.total_rows += data_rows;
    add_import_warning(collector, 0, std::nullopt, "headers",
                       has_header ? "表头没有任何一列匹配到已知字段（场景 / 景别 / 动作 / 对白 / 提示词 …），"
                                    "请手动指定列映射后重新解析"
                                  : "表格没有表头，请手动指定每一列对应的字段后重新解析");
    return result;
  }

  std::size_t number = 0;
  for (auto row = data_begin; row != rows.end(); ++row) {
    // Blank rows use up a number as well: if the second data row is blank, the third is still item
    // 3.
    ++number;
    if (row_is_blank(*row)) {
      count_skipped_empty(collector);
      continue;
    }
    const std::size_t shared = std::min(row->cells.size(), columns.size());
    for (std::size_t c = 0; c < shared; ++c) {
      // Recorded for rows beyond the draft limit too, so the final warning reflects the whole
      // table.
      if (!is_blank(row->cells[c])) columns[c].has_data = true;
    }
    const bool surplus = std::any_of(row->cells.begin() + static_cast<std::ptrdiff_t>(shared), row->cells.end(),
                                     [](std::string_view cell) { return !is_blank(cell); });
    if (surplus) {
      add_import_warning(collector, number, std::nullopt, "",
                         fmt::format("{}：单元格数量超过表头列数，多出的内容已忽略",
                                     row_label(collector, number, row->line)));
    }
    ShotDraft draft;
    // Once the drafts are full, a row is only counted: its draft would be dropped.
    if (collector.shots.size() < kMaxImportShots) {
      for (std::size_t c = 0; c < shared; ++c) {
        if (columns[c].field) set_draft_field(draft, *columns[c].field, row->cells[c]);
      }
    }
    // Called past the limit as well, because push_draft does the counting and sets truncated; it
    // returns before it would look at the empty draft and warn about it.
    push_draft(collector, std::move(draft), number, row->line);
  }

  std::vector<std::string_view> unmatched;
  for (const auto& column : columns) {
    // A blank header is reported only if some row had text under it, so empty spacer columns stay
    // quiet; a named column is reported even when empty.
    if (!column.field && (!column.blank_header || column.has_data)) unmatched.push_back(column.name);
  }
  if (!unmatched.empty()) {
    add_import_warning(collector, 0, std::nullopt, "headers",
                       fmt::format("以下列未匹配到任何字段，内容已忽略：{}", fmt::join(unmatched, "、")));
  }
  return result;
}

}  // namespace

Result<TableMapping> map_table_rows(const std::vector<TableRow>& rows, const ImportParseRequest& request,
                                    ImportCollector& collector) {
  return map_rows(rows, request, collector);
}

Result<TableMapping> map_table_rows(const std::vector<TableRowView>& rows, const ImportParseRequest& request,
                                    ImportCollector& collector) {
  return map_rows(rows, request, collector);
}

}  // namespace quarnelle::storyboard_import
