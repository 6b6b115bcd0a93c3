#pragma once
// The cover a publish pack carries: the newest cover the film tools generated
// for the work. Covers are kept per work (storyboard_films/{work}/cover), not
// per chapter. When there is none, or it cannot be used, the pack goes out
// without a cover and says why instead of failing.
//
// Thread-safety: any thread; reads the file system only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace quarnelle {

struct WorkCover {
  std::filesystem::path file;  // absolute, inside the data directory
  std::string time_text;       // when it was made, from its name
};

// Either the cover or the reason why there is none.
using WorkCoverChoice = std::variant<WorkCover, std::string>;

// The greatest name (byte order) among the folder's cover files. Reasons:
// "本作品还没有生成过封面" (no folder, no cover file, not a regular file),
// "封面目录不在应用数据目录内，未附带封面", "封面目录读不出来，未附带封面",
// "封面文件不在应用数据目录内，未附带封面".
WorkCoverChoice select_work_cover(const std::filesystem::path& data_dir, std::int64_t project_id);

// "YYYY-MM-DD hh:mm:ss" from the first 14 ASCII digits of a cover's name when
// it holds at least 14; the name itself otherwise.
std::string cover_time_text(std::string_view file_name);

}  // namespace quarnelle
