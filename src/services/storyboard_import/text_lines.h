#pragma once
// The lines of a pasted text whose line ends are already plain LF: split at
// every LF, so a text ending in LF has an empty last line and an empty text
// is one empty line.
//
// Pure function; thread-safe. The views point into `text`.

#include <string_view>
#include <vector>

namespace quarnelle::storyboard_import {

std::vector<std::string_view> split_at_line_feeds(std::string_view text);

}  // namespace quarnelle::storyboard_import
