#include "services/film/film_file_names.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared/dir_entries.h"

namespace quarnelle {

std::string chapter_film_path(std::int64_t project_id, std::int64_t chapter_id, std::string_view stamp,
                              std::int64_t task_id) {
  return fmt::format("{}/{}/{}/film_{}_t{}.mp4", kFilmsFolder, project_id, chapter_id, stamp, task_id);
}

std::optional<FilmFileName> parse_film_file_name(std::string_view file_name) {
  FilmFileName parsed;
  std::string_view rest = file_name;
  if (rest.ends_with(".bgm.mp4")) {
    parsed.intermediate = true;
    rest.remove_suffix(std::string_view(".bgm.mp4").size());
  } else if (rest.ends_with(".mp4")) {
    rest.remove_suffix(std::string_view(".mp4").size());
  } else {
    return std::nullopt;
  }
  if (!rest.starts_with("film_")) return std::nullopt;
  rest.remove_prefix(std::string_view("film_").size());
  auto at = rest.find("_t");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view stamp = rest.substr(0, at);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  auto task_id = parse_ascii_decimal(rest.substr(at + 2));
  if (!task_id) return std::nullopt;
  parsed.stamp = std::string(stamp);
  parsed.task_id = *task_id;
  return parsed;
}

}  // namespace quarnelle
