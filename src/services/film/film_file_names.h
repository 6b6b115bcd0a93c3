#pragma once
// Where film assembly keeps its files under the data directory, and the name
// of a film:
//   film_work/{chapter}_v{variant}, film_work/{chapter}_t{task}   work folders
//   storyboard_films/{project}/{chapter}/                          chapter films
//   storyboard_films/{project}/{chapter}/variants/{variant}/      variant films
//   film_{stamp}_t{task}.mp4 (final), film_{stamp}_t{task}.bgm.mp4 (with music,
//   before the final pass); {stamp} is the local start time %Y%m%d%H%M%S.
//
// Thread-safety: constants and pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnelle {

inline constexpr std::string_view kFilmWorkFolder = "film_work";
inline constexpr std::string_view kFilmsFolder = "storyboard_films";

// "storyboard_films/{project}/{chapter}/film_{stamp}_t{task}.mp4": the task's
// id keeps two renders of one chapter within one second apart.
std::string chapter_film_path(std::int64_t project_id, std::int64_t chapter_id, std::string_view stamp,
                              std::int64_t task_id);

// The parts of a variant film's file name "film_{stamp}_t{task}.mp4" (or the
// intermediate "film_{stamp}_t{task}.bgm.mp4").
struct FilmFileName {
  std::string stamp;
  std::int64_t task_id = 0;
  bool intermediate = false;  // ends with ".bgm.mp4"
};

// None unless the name ends with ".bgm.mp4" or ".mp4", starts with "film_"
// and the rest splits at the first "_t" into ASCII digits (the stamp) and
// non-empty ASCII digits that fit a signed 64-bit integer (the task id).
std::optional<FilmFileName> parse_film_file_name(std::string_view file_name);

}  // namespace quarnelle
