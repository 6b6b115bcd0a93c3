#include "ferrowick/shell/glob_match.h"

#include <string>
#include <vector>

namespace ferrowick::shell {
namespace {

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Reads a "[...]" class starting at pattern[pos] == '['. Returns the index
// just past ']' and whether `c` is in the class, or npos for a malformed class
// (then '[' is literal).
std::size_t match_class(std::string_view pattern, std::size_t pos, char c, bool& matched) {
  std::size_t i = pos + 1;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    negate = true;
    ++i;
  }
  bool found = false;
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    char low = pattern[i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 3;
    } else {
      i += 1;
    }
    if (low <= c && c <= high) found = true;
    first = false;
  }
  if (i >= pattern.size()) return std::string_view::npos;
  matched = found != negate;
  return i + 1;
}

// One component against one pattern component (no '/').
bool match_component(std::string_view pattern, std::string_view text) {
  if (!text.empty() && text.front() == '.' && (pattern.empty() || pattern.front() != '.')) return false;
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = p++;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        bool in_class = false;
        std::size_t next = match_class(pattern, p, text[t], in_class);
        if (next != std::string_view::npos) {
          if (in_class) {
            p = next;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pc == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p + 1;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool match_parts(const std::vector<std::string_view>& pattern, std::size_t pi,
                 const std::vector<std::string_view>& path, std::size_t ti) {
  if (pi == pattern.size()) return ti == path.size();
  if (pattern[pi] == "**") {
    // Zero components, or swallow one (not hidden) and try again.
    if (match_parts(pattern, pi + 1, path, ti)) return true;
    if (ti < path.size() && path[ti].front() != '.') return match_parts(pattern, pi, path, ti + 1);
    return false;
  }
  if (ti == path.size()) return false;
  return match_component(pattern[pi], path[ti]) && match_parts(pattern, pi + 1, path, ti + 1);
}

}  // namespace

bool glob_matches_path(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || path.empty()) return false;
  if ((pattern.front() == '/') != (path.front() == '/')) return false;
  return match_parts(split_components(pattern), 0, split_components(path), 0);
}

bool wildcard_matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = p++;
      star_t = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star_p != std::string_view::npos) {
      p = star_p + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace ferrowick::shell
