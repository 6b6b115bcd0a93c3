// The work's cover folder (storyboard_films/{work}/cover): storing a new
// cover as the only one, and copying a stored cover out.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <system_error>

#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "services/export/export_names.h"
#include "services/film/export_copy.h"
#include "services/film/film_file_names.h"
#include "shared/dir_entries.h"
#include "shared/media_path.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace cover_detail {

// Writes under a temporary name, renames, and only then clears the other covers, so a failure on
// the way leaves those in place.
Result<std::string> store_cover(const fs::path& data_dir, std::int64_t project_id, const std::string& stamp,
                                const std::string& png) {
  // Compares the eight-byte PNG signature before anything on disk is touched.
  if (png.size() < 8 || png.substr(0, 8) != std::string("\x89PNG\r\n\x1a\n", 8)) {
    return fail(AppError::custom("ffmpeg 输出的不是 PNG"));
  }
  const std::string folder = fmt::format("{}/{}/cover", kFilmsFolder, project_id);
  // Resolves a relative path and turns any failure into an invalid-input error about the cover
  // folder, with the cause in brackets.
  auto inside = [&](const std::string& rel) -> Result<fs::path> {
    auto resolved = resolve_media_path(data_dir, rel);
    if (resolved) return resolved;
    const std::string text =
        resolved.error().is(AppErrorKind::InvalidInput) ? resolved.error().text : display_app_error(resolved.error());
    return fail(AppError::invalid_input(
        fmt::format("封面没有生成：封面目录不在应用数据目录内（可能被换成了指向别处的链接）（{}）", text)));
  };
  // The parents are checked from the top down before create_directories runs, so a folder that
  // leads elsewhere is noticed before anything is created below it.
  QN_CHECK(inside(std::string(kFilmsFolder)));
  QN_CHECK(inside(fmt::format("{}/{}", kFilmsFolder, project_id)));
  QN_TRY(fs::path cover_dir, inside(folder));
  std::error_code error;
  fs::create_directories(cover_dir, error);
  if (error) return fail(io_error_from_code(error));
  // Resolved again now that the folder exists, and the result replaces the path used for writing.
  QN_TRY(cover_dir, inside(folder));
  const std::string name = fmt::format("cover_{}.png", stamp);
  // Lies in the target folder itself, so the rename stays within one directory and the final name
  // never shows a half-written file.
  const fs::path temporary = cover_dir / (name + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << png;
    // Closed before the test, because buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return fail(AppError::io("无法写入封面文件"));
    }
  }
  fs::remove(cover_dir / name, error);
  fs::rename(temporary, cover_dir / name, error);
  if (error) {
    // A separate code, so that the cleanup does not overwrite the reason the rename failed.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail(io_error_from_code(error));
  }
  for (const auto& entry : list_dir_paths(cover_dir)) {
    const std::string other = to_valid_utf8(entry.filename().native());
    // Files whose names are not cover names stay untouched.
    if (other != name && is_cover_file_name(other)) fs::remove(entry, error);
  }
  // Joined with "/" on every platform, the form export_film_cover compares against.
  return folder + "/" + name;
}

}  // namespace cover_detail

Status export_film_cover(AppHandle& handle, std::int64_t project_id, const std::string& rel_path,
                         const std::string& dest) {
  std::string rel(trim_unicode_whitespace(rel_path));
  // Backslashes are turned round first, so a path written the Windows way still matches the
  // prefix.
  std::replace(rel.begin(), rel.end(), '\\', '/');
  const std::string folder = fmt::format("{}/{}/cover/", kFilmsFolder, project_id);
  // The prefix test has to come first: it guarantees that substr starts within the text. A cover
  // of another work fails here because the work's id is part of the prefix.
  if (!rel.starts_with(folder) || !is_cover_file_name(std::string_view(rel).substr(folder.size()))) {
    return fail(AppError::invalid_input("封面路径非法（只接受本作品刚生成的封面）"));
  }
  QN_TRY(fs::path cover, resolve_media_path(handle.data_dir(), rel));
  std::error_code error;
  if (!fs::is_regular_file(cover, error)) {
    return fail(AppError::not_found("封面文件不存在（可能已被新的预览替换），请重新生成"));
  }
  const std::string target(trim_unicode_whitespace(dest));
  if (target.empty()) return fail(AppError::invalid_input("未选择保存位置"));
  return copy_to_export_destination(cover, target);
}

}  // namespace quarnelle
