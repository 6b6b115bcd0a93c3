#pragma once
// Storyboards written as free text: blocks of labelled lines ("场景：客厅
// 动作：开门"), opened by a title line such as 镜头3 or 第三镜, and plain
// lists of picture prompts, one per line or per paragraph.
//
// Pure apart from the collector it fills; thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/storyboard_import/import_collector.h"
#include "services/storyboard_import/import_records.h"

namespace quarnelle::storyboard_import {

// For a trimmed title line (镜头1, Shot 2:, 第三镜、…): the trimmed rest of the
// line after the title, possibly empty; none when the line is no title.
std::optional<std::string_view> match_block_title(std::string_view line);

struct LabelledSegments {
  // Text before the first label, when not empty.
  std::optional<std::string> lead;
  // (canonical field, trimmed value) in line order.
  std::vector<std::pair<std::string_view, std::string>> segments;
};

// The labels of a trimmed line ("场景：客厅 动作：开门"): field aliases of at
// most 24 characters followed by ':' or '：'. None when the line has no
// label, or a single label that does not open it.
std::optional<LabelledSegments> split_labelled_segments(std::string_view line);

// Number of labelled segments over all lines of the text.
std::size_t count_labelled_segments(std::string_view text);

void collect_blocks(std::string_view text, ImportCollector& collector);
void collect_prompts(std::string_view text, PromptsSplit split, ImportCollector& collector);

}  // namespace quarnelle::storyboard_import
