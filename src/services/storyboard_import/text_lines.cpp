/*
 * Cuts a text into views between line feeds in one pass, dropping the LF itself: "a\n\nb" gives
 * "a", an empty line and "b".
 */
#include "services/storyboard_import/text_lines.h"

namespace quarnelle::storyboard_import {

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace quarnelle::storyboard_import
