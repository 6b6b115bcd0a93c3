#pragma once
// Tables written in Markdown: a header line with pipes, a separator line of
// dashes and colons, then rows up to the first line without a pipe.
//
// Pure functions; thread-safe.

#include <optional>
#include <string_view>
#include <vector>

#include "services/import_text/delimited_text.h"
#include "shared/app_error.h"

namespace quarnelle::storyboard_import {

// The first line index i with a pipe whose next line is a separator line.
std::optional<std::size_t> find_markdown_header(const std::vector<std::string_view>& lines);
bool looks_like_markdown_table(std::string_view text);

// From the header row on: at most 20,001 rows (header included, the rest cut
// silently); an escaped pipe stays in its cell, <br> becomes a line feed,
// cells are trimmed. A row of more than 200 cells fails (InvalidInput).
Result<std::vector<TableRow>> read_markdown_rows(std::string_view text);

}  // namespace quarnelle::storyboard_import
