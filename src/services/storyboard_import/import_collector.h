#pragma once
// Gathers the shot drafts and warnings of one import within its limits: at
// most 1000 drafts (the rest are counted and dropped) and 300 warnings (the
// rest are only counted), closed by summary warnings.
//
// One collector per import; not shared between threads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/storyboard_import/import_records.h"

namespace quarnelle::storyboard_import {

inline constexpr std::size_t kMaxImportShots = 1000;
inline constexpr std::size_t kMaxKeptWarnings = 300;

struct ImportCollector {
  explicit ImportCollector(std::string_view unit_word) : unit(unit_word) {}

  std::vector<ShotDraft> shots;
  std::vector<ImportWarning> warnings;
  // Names one counted item in messages: "项", "行", "块" or "条".
  std::string unit;
  std::size_t suppressed = 0;
  std::size_t total_rows = 0;
  std::size_t skipped_empty_rows = 0;
  bool truncated = false;
};

void add_import_warning(ImportCollector& collector, std::size_t row, std::optional<std::size_t> shot_index,
                        std::string field, std::string message);

// "第 n 行" or "第 n 行（原始第 L 行）" with the collector's unit.
std::string row_label(const ImportCollector& collector, std::size_t item, std::optional<std::size_t> line);

// Counts the item and keeps the draft unless 1000 are kept already; warns
// about a shot without picture, prompt, dialogue or narration and about an
// unknown shot type (both are kept as they are).
void push_draft(ImportCollector& collector, ShotDraft&& draft, std::size_t item, std::optional<std::size_t> line);

// Counts an item that gave no draft because it was empty.
void count_skipped_empty(ImportCollector& collector);

// Appends the summaries of dropped drafts and dropped warnings.
void finish_collector(ImportCollector& collector);

ImportPreview assemble_import_preview(std::string format, std::optional<std::string> encoding,
                                      std::vector<std::string> headers, std::vector<ColumnMapEntry> mapping,
                                      ImportCollector&& collector);

}  // namespace quarnelle::storyboard_import
