/*
 * Splits a text into metadata and body by walking its lines from an opening marker to the next
 * one, and hands the lines between them to the same YAML step that reads meta files.
 */
#include "services/novels/front_matter.h"

#include "services/novels/text_lines.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

bool is_marker(std::string_view line) { return trim_end_unicode_whitespace(line) == "---"; }

}  // namespace

Result<NovelMeta> novel_meta_of_yaml(std::string_view yaml) {
  if (is_blank(yaml)) return NovelMeta{};
  return deserialize_novel_meta(yaml);
}

Result<FrontMatter> parse_front_matter(std::string_view text) {
  // The views below point into this copy, so it may be moved out only in a return that no longer
  // needs them.
  std::string normalized = replace_crlf(text);
  const std::string_view all = normalized;
  const std::size_t first_end = all.find('\n');
  if (!is_marker(all.substr(0, first_end)) || first_end == std::string_view::npos) {
    return FrontMatter{std::nullopt, std::move(normalized)};
  }
  std::string yaml;
  std::size_t at = first_end + 1;
  while (at < all.size()) {
    const std::size_t end = all.find('\n', at);
    const std::string_view line = all.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    // "---\ntitle: A\n---\n\ntext\n" collects "title: A\n" as YAML and gives the body "text".
    if (is_marker(line)) {
      // The lines after the marker joined with "\n": the rest without its final line end.
      std::string_view rest = all.substr(next);
      if (rest.ends_with('\n')) rest.remove_suffix(1);
      auto meta = novel_meta_of_yaml(yaml);
      if (!meta) return fail(AppError::invalid_input("front-matter YAML 解析失败: " + meta.error().text));
      return FrontMatter{std::move(*meta), std::string(trim_start_unicode_whitespace(rest))};
    }
    yaml.append(line);
    yaml.push_back('\n');
    at = next;
  }
  // No closing marker was found, so the collected lines are dropped.
  return FrontMatter{std::nullopt, std::move(normalized)};
}

}  // namespace quarnelle
