/*
 * Reads a novel kept as a folder: finds its chapter files, turns each into a title and a text, and
 * looks up the folder's metadata. A chapter file passes through two stages, first the front matter
 * split and then the heading split on the body that remains. Its title is picked from what these
 * yield, or else from the file name. No state is kept between calls.
 */
#include "services/novels/novel_folder.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "brenlow/protocol/text.h"
#include "services/novels/front_matter.h"
#include "services/novels/text_lines.h"
#include "shared/dir_entries.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using brenlow::ascii_lower;

constexpr std::string_view kChapterFallbackTitle = "章节";

bool is_meta_file_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  return lowered == "meta.yaml" || lowered == "meta.yml" || lowered == "_meta.md" || lowered == "meta.md";
}

// std::filesystem sees no extension in a file named just ".md", so such a file is not a chapter.
bool has_markdown_extension(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension.size() == 3 && ascii_lower(extension) == ".md";
}

// The error_code form gives false for a path that cannot be examined instead of throwing.
bool is_regular_file_followed(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The last component that names something: trailing separators and "."
// components are ignored; "/" and ".." name nothing.
std::optional<fs::path> last_name(const fs::path& path) {
  std::optional<fs::path> last;
  // filename() would be empty for "a/novel/" and "." for "a/novel/."; walking the components gives
  // "novel" for both.
  for (const fs::path& element : path) {
    const std::string text = element.string();
    if (text.empty() || text == ".") continue;
    last = element;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  return last;
}

std::optional<std::string> utf8_text(const std::string& text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The text after the line that ends at `line_end`: the following lines
// joined with "\n".
std::string_view lines_after(std::string_view text, std::size_t line_end) {
  // A last line without a line end has line_end equal to the size, where the substr below would
  // throw.
  if (line_end >= text.size()) return {};
  std::string_view rest = text.substr(line_end + 1);
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  return rest;
}

// The text is a view into the body given to split_leading_heading, so that body must outlive the
// split.
struct HeadingSplit {
  std::optional<std::string> title;
  std::string_view text;
};

// A "#" heading on the first non-blank line of `body` (no space needed after
// the marks).
HeadingSplit split_leading_heading(std::string_view body) {
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The first line with content decides: "\n## 第一章\n正文\n" gives the title "第一章" and the text
    // "正文".
    if (!is_blank(line)) {
      const std::string_view start = trim_start_unicode_whitespace(line);
      if (!start.starts_with('#')) return {std::nullopt, body};
      const std::size_t marks = start.find_first_not_of('#');
      // A line of "#" marks alone is no heading and stays in the text.
      if (marks == std::string_view::npos) return {std::nullopt, body};
      const std::string_view heading = trim_unicode_whitespace(start.substr(marks));
      if (heading.empty()) return {std::nullopt, body};
      return {std::string(heading), lines_after(body, end)};
    }
    at = end + 1;
  }
  return {std::nullopt, body};
}

}  // namespace

std::optional<std::string> path_name_text(const fs::path& path) {
  const auto name = last_name(path);
  if (!name) return std::nullopt;
  return utf8_text(name->string());
}

std::optional<std::string> path_stem_text(const fs::path& path) {
  const auto name = last_name(path);
  if (!name) return std::nullopt;
  // Only the last extension is cut: "1.2.md" gives "1.2".
  return utf8_text(name->stem().string());
}

std::string path_display_text(const fs::path& path) { return to_valid_utf8(path.string()); }

std::vector<fs::path> list_folder_chapter_files(const fs::path& folder) {
  std::vector<fs::path> files;
  for (fs::path& path : list_dir_paths(folder)) {
    if (!has_markdown_extension(path) || is_meta_file_name(path.filename().string())) continue;
    if (is_regular_file_followed(path)) files.push_back(std::move(path));
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

bool folder_has_markdown_chapters(const fs::path& folder) { return !list_folder_chapter_files(folder).empty(); }

Result<NovelPiece> read_folder_chapter(const fs::path& file) {
  QN_TRY(const std::string text, read_text_file_any_encoding(file));
  auto front_matter = parse_front_matter(text);
  std::optional<std::string> front_title;
  std::string body;
  if (front_matter) {
    if (front_matter->meta) front_title = non_empty_trimmed(front_matter->meta->title);
    body = std::move(front_matter->body);
  } else {
    // A malformed block stays in the body. Its "---" is then the first non-blank line, so no
    // heading is found and the title comes from the file name.
    body = replace_crlf(text);
  }
  // Runs also when the front matter gave a title, so a leading heading is left out of the text in
  // that case too.
  const HeadingSplit heading = split_leading_heading(body);
  std::string title;
  if (front_title) title = std::move(*front_title);
  else if (heading.title) title = *heading.title;
  else title = path_stem_text(file).value_or(std::string(kChapterFallbackTitle));
  return NovelPiece{std::move(title), std::string(trim_unicode_whitespace(heading.text))};
}

Result<std::optional<NovelMeta>> find_meta_file(const fs::path& folder) {
  // The first file that exists decides: a blank meta.yaml gives empty metadata, and the later
  // names are not tried.
  for (const std::string_view name : {"meta.yaml", "meta.yml"}) {
    const fs::path file = folder / name;
    if (!is_regular_file_followed(file)) continue;
    QN_TRY(const std::string text, read_text_file_any_encoding(file));
    auto meta = novel_meta_of_yaml(text);
    if (!meta) return fail(AppError::invalid_input(std::string(name) + " 解析失败: " + meta.error().text));
    return std::optional<NovelMeta>(std::move(*meta));
  }
  for (const std::string_view name : {"_meta.md", "meta.md"}) {
    const fs::path file = folder / name;
    if (!is_regular_file_followed(file)) continue;
    QN_TRY(const std::string text, read_text_file_any_encoding(file));
    QN_TRY(FrontMatter front_matter, parse_front_matter(text));
    // Without a complete block this gives none and still ends the search.
    return std::move(front_matter.meta);
  }
  return std::optional<NovelMeta>();
}

}  // namespace quarnelle
