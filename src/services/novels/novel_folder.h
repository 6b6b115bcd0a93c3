#pragma once
// Novels kept as folders of Markdown chapter files: which files are
// chapters, their order, one chapter file's title and text, and the folder's
// meta file (`meta.yaml`, `meta.yml`, `_meta.md`, `meta.md`, in this order).
// Thread-safety: pure functions over the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/ai/novel_meta.h"
#include "services/novels/novel_split.h"
#include "shared/app_error.h"

namespace quarnelle {

// The last name of a path ("novel" for "a/novel/"), or none when there is
// none ("/", "..") or it is not valid UTF-8.
std::optional<std::string> path_name_text(const std::filesystem::path& path);
// The same name without its extension ("第1章" for "a/第1章.md").
std::optional<std::string> path_stem_text(const std::filesystem::path& path);
// The path as text for records (broken UTF-8 replaced by U+FFFD).
std::string path_display_text(const std::filesystem::path& path);

// The regular files (symbolic links followed) directly in `folder` whose
// extension is md in any letter case, meta files excepted, sorted by their
// names byte by byte (10 before 2). A folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_folder_chapter_files(const std::filesystem::path& folder);

bool folder_has_markdown_chapters(const std::filesystem::path& folder);

// One chapter file: the front matter's title, else the first non-blank line
// when it is a "#" heading (that line is then left out of the text), else the
// file name without extension, else "章节". A malformed front matter is
// ignored. The text is trimmed. Reading errors pass through (Io).
Result<NovelPiece> read_folder_chapter(const std::filesystem::path& file);

// The folder's metadata: none when it has no meta file. A YAML meta file that
// is not valid gives InvalidInput "{file name} 解析失败: {}"; a Markdown meta
// file gives its front matter (none without a complete block).
Result<std::optional<NovelMeta>> find_meta_file(const std::filesystem::path& folder);

}  // namespace quarnelle
