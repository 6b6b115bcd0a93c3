/*
 * Applies the counting and the limits to the drafts and warnings of an import. Items are reported
 * one at a time through push_draft or count_skipped_empty, and both raise total_rows, so dropped
 * and empty items show up in the total. finish_collector has to run once, after the last item and
 * before assemble_import_preview, which moves the contents into the result and adds no summaries
 * itself.
 */
#include "services/storyboard_import/import_collector.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::string_view kKnownShotTypes[] = {"远景", "全景", "中景", "近景", "特写"};

}  // namespace

void add_import_warning(ImportCollector& collector, std::size_t row, std::optional<std::size_t> shot_index,
                        std::string field, std::string message) {
  if (collector.warnings.size() >= kMaxKeptWarnings) {
    ++collector.suppressed;
    return;
  }
  collector.warnings.push_back(ImportWarning{row, shot_index, std::move(field), std::move(message)});
}

std::string row_label(const ImportCollector& collector, std::size_t item, std::optional<std::size_t> line) {
  if (!line) return fmt::format("第 {} {}", item, collector.unit);
  return fmt::format("第 {} {}（原始第 {} 行）", item, collector.unit, *line);
}

void push_draft(ImportCollector& collector, ShotDraft&& draft, std::size_t item, std::optional<std::size_t> line) {
  ++collector.total_rows;
  // The count above comes first: item 1001 raises total_rows to 1001 and sets truncated, but gets
  // no draft and no content warnings.
  if (collector.shots.size() >= kMaxImportShots) {
    collector.truncated = true;
    return;
  }
  // The position the draft will take when it is appended; the checks come before that because the
  // append moves the draft away.
  const std::size_t index = collector.shots.size();
  if (is_blank(draft.action) && is_blank(draft.image_prompt) && is_blank(draft.dialogue) &&
      is_blank(draft.narration)) {
    add_import_warning(collector, item, index, "",
                       fmt::format("{}：空镜头（画面 / 提示词 / 对白 / 旁白均为空），已保留",
                                   row_label(collector, item, line)));
  }
  // Only the comparison uses the trimmed text, so the draft keeps its spaces.
  const std::string_view shot_type = trim_unicode_whitespace(draft.shot_type);
  if (!shot_type.empty() && std::find(std::begin(kKnownShotTypes), std::end(kKnownShotTypes), shot_type) ==
                                std::end(kKnownShotTypes)) {
    add_import_warning(collector, item, index, "shot_type",
                       fmt::format("{}：景别「{}」不在 {} 内，已保留原值", row_label(collector, item, line),
                                   shot_type, fmt::join(kKnownShotTypes, " / ")));
  }
  collector.shots.push_back(std::move(draft));
}

void count_skipped_empty(ImportCollector& collector) {
  ++collector.total_rows;
  ++collector.skipped_empty_rows;
}

// Both summaries are pushed directly, since add_import_warning would swallow them once 300 are
// kept. With 320 warnings, 300 stay, suppressed is 20, and its summary becomes entry 301, or 302
// if drafts were dropped too.
void finish_collector(ImportCollector& collector) {
  if (collector.truncated) {
    collector.warnings.push_back(ImportWarning{
        0, std::nullopt, "",
        fmt::format("共 {} {}，超过单次上限 {} 镜，仅保留前 {} 镜，其余未导入", collector.total_rows, collector.unit,
                    kMaxImportShots, kMaxImportShots)});
  }
  if (collector.suppressed != 0) {
    collector.warnings.push_back(
        ImportWarning{0, std::nullopt, "", fmt::format("另有 {} 条警告因数量过多已省略", collector.suppressed)});
  }
}

ImportPreview assemble_import_preview(std::string format, std::optional<std::string> encoding,
                                      std::vector<std::string> headers, std::vector<ColumnMapEntry> mapping,
                                      ImportCollector&& collector) {
  ImportPreview preview;
  preview.format = std::move(format);
  preview.encoding = std::move(encoding);
  preview.headers = std::move(headers);
  preview.mapping = std::move(mapping);
  preview.shots = std::move(collector.shots);
  preview.warnings = std::move(collector.warnings);
  preview.total_rows = collector.total_rows;
  preview.skipped_empty_rows = collector.skipped_empty_rows;
  preview.truncated = collector.truncated;
  return preview;
}

}  // namespace quarnelle::storyboard_import
