/*
 * Finds the cover file of one work on disk and turns the digits of its name into a readable time.
 * select_work_cover lists the work's cover folder, keeps the greatest accepted name, and checks
 * the path both before and after the listing. When no cover comes out, the caller gets a reason
 * text in place of a WorkCover. Nothing is kept between calls.
 */
#include "services/jianying/work_cover.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "services/export/export_names.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoCover = "本作品还没有生成过封面";
constexpr std::size_t kStampDigits = 14;

}  // namespace

// Digits are gathered across separators, so 20240131_120509_123 gives 2024-01-31 12:05:09 and the
// last three digits are dropped. Month and hour ranges are not checked.
std::string cover_time_text(std::string_view file_name) {
  std::string digits;
  for (char c : file_name) {
    if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() == kStampDigits) break;
  }
  if (digits.size() != kStampDigits) return std::string(file_name);
  return fmt::format("{}-{}-{} {}:{}:{}", digits.substr(0, 4), digits.substr(4, 2), digits.substr(6, 2),
                     digits.substr(8, 2), digits.substr(10, 2), digits.substr(12, 2));
}

WorkCoverChoice select_work_cover(const fs::path& data_dir, std::int64_t project_id) {
  const std::string folder_rel = fmt::format("storyboard_films/{}/cover", project_id);
  std::error_code ec;
  if (!fs::is_directory(data_dir / folder_rel, ec)) return std::string(kNoCover);
  auto folder = resolve_media_path(data_dir, folder_rel);
  if (!folder) return std::string("封面目录不在应用数据目录内，未附带封面");

  fs::directory_iterator entries(*folder, ec);
  if (ec) return std::string("封面目录读不出来，未附带封面");
  std::optional<std::string> newest;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends the listing, not the export
    std::string name = to_valid_utf8(entries->path().filename().string());
    if (is_cover_file_name(name) && (!newest || name > *newest)) newest = std::move(name);
  }
  if (!newest) return std::string(kNoCover);

  auto file = resolve_media_path(data_dir, fmt::format("{}/{}", folder_rel, *newest));
  if (!file) return std::string("封面文件不在应用数据目录内，未附带封面");
  // A folder bearing a cover name, or a file removed since the listing, counts as no cover; the
  // next older name is not tried.
  if (!fs::is_regular_file(*file, ec)) return std::string(kNoCover);
  return WorkCover{*file, cover_time_text(*newest)};
}

}  // namespace quarnelle
