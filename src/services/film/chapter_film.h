#pragma once
// Chapter films: the job behind `generate_chapter_film` (a film task that goes
// pending → running → done or failed), the list of a chapter's films and the
// export of its newest finished film. Progress goes to "film://progress" as
// {phase, current, total}; a render that fails after it started sends
// {"failed", 0, 0} as its failed event.
//
// Each render works in a folder of its own, film_work/{chapter}_t{task}, and
// writes a film of its own, film_{stamp}_t{task}.mp4, so two renders of one
// chapter (also within one second) never touch each other's files; the
// folder is removed when the render ends, whatever the outcome. A failure is
// recorded as film_failure.h says (a full disk worded, its write retried).
//
// Thread-safety: any thread; a render blocks its task while ffmpeg runs.
// Chapter films cannot be cancelled.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/film/film_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// What one render of a chapter film is made with.
struct ChapterFilmRequest {
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
  std::string stamp;  // goes into the film's file name
  std::string transition;
  double transition_secs = 0;
};

// Renders in place: answers once the film is assembled (the finished task) or
// has failed (the task's row "failed" with the error's text, and that error).
Result<FilmTask> start_chapter_film(AppState& state, const AppHandle& handle, std::int64_t project_id,
                                    std::int64_t chapter_id, const std::string& stamp, const std::string& transition,
                                    double transition_secs);

// Renders in the background on the handle's runtime: answers the new task as
// soon as it is "running"; its row then goes to "done" or "failed" as with
// start_chapter_film (list_film_tasks shows it). Fails only when the task
// cannot be made.
Result<FilmTask> submit_chapter_film(AppState& state, AppHandle& handle, const ChapterFilmRequest& request);

// The command: the local time now as the stamp, "fade" and 0.3 s by default.
Result<FilmTask> generate_chapter_film(AppState& state, AppHandle& handle, std::int64_t project_id,
                                       std::int64_t chapter_id, const std::optional<std::string>& transition,
                                       const std::optional<double>& transition_secs);

Result<std::vector<FilmTask>> list_film_tasks(AppState& state, std::int64_t chapter_id);

// Copies the chapter's newest finished film to `destination` (replacing it).
Status export_chapter_film(AppState& state, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                           const std::string& destination);

}  // namespace quarnelle
