#include "services/chapters/chapter_outline.h"

#include <array>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kMaxVolumeLineChars = 20;
constexpr std::string_view kVolumePrefix = "第";
constexpr std::string_view kVolumeMark = "卷";
constexpr std::string_view kBar = "|";
constexpr std::string_view kWideBar = "｜";
// What may follow the number of a numbered chapter line.
constexpr std::array<std::string_view, 8> kNumberSeparators = {".", "、", ")", "）", "：", ":", " ", "\t"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_volume_line(std::string_view line) {
  return line.starts_with(kVolumePrefix) && line.find(kVolumeMark) != std::string_view::npos &&
         line.find(kBar) == std::string_view::npos && line.find(kWideBar) == std::string_view::npos &&
         count_scalar_values(line) <= kMaxVolumeLineChars;
}

std::string_view drop_leading_number(std::string_view line) {
  if (line.empty() || !is_ascii_digit(line.front())) return line;
  while (!line.empty() && is_ascii_digit(line.front())) line.remove_prefix(1);
  for (bool dropped = true; dropped && !line.empty();) {
    dropped = false;
    for (std::string_view separator : kNumberSeparators) {
      if (line.starts_with(separator)) {
        line.remove_prefix(separator.size());
        dropped = true;
        break;
      }
    }
  }
  return trim_unicode_whitespace(line);
}

// The first bar of either width, with its byte length.
std::pair<std::size_t, std::size_t> find_first_bar(std::string_view text) {
  std::size_t narrow = text.find(kBar);
  std::size_t wide = text.find(kWideBar);
  if (narrow == std::string_view::npos && wide == std::string_view::npos) return {std::string_view::npos, 0};
  if (wide == std::string_view::npos || (narrow != std::string_view::npos && narrow < wide)) {
    return {narrow, kBar.size()};
  }
  return {wide, kWideBar.size()};
}

}  // namespace

std::vector<OutlineChapter> parse_chapter_outline(std::string_view outline) {
  std::vector<OutlineChapter> chapters;
  std::string volume;
  std::size_t start = 0;
  while (start <= outline.size()) {
    std::size_t end = outline.find('\n', start);
    if (end == std::string_view::npos) end = outline.size();
    // A "\r" before the "\n" is white space and goes with the trim.
    std::string_view line = trim_unicode_whitespace(outline.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;

    if (line.starts_with("#")) {
      while (line.starts_with("#")) line.remove_prefix(1);
      volume = std::string(trim_unicode_whitespace(line));
      continue;
    }
    if (is_volume_line(line)) {
      volume = std::string(line);
      continue;
    }
    std::string_view text = drop_leading_number(line);
    auto [bar, bar_length] = find_first_bar(text);
    std::string_view title = text;
    std::string_view chapter_outline;
    if (bar != std::string_view::npos) {
      title = trim_unicode_whitespace(text.substr(0, bar));
      chapter_outline = trim_unicode_whitespace(text.substr(bar + bar_length));
    } else {
      title = trim_unicode_whitespace(text);
    }
    if (title.empty()) continue;
    chapters.push_back({volume, std::string(title), std::string(chapter_outline)});
  }
  return chapters;
}

}  // namespace quarnelle
