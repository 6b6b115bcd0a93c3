#pragma once
// Chapter films: the job behind `generate_chapter_film` (a film task that goes
// pending → running → done or failed), the list of a chapter's films and the
// export of its newest finished film. Progress goes to "film://progress" as
// {phase, current, total}; a render that fails after it started sends
// {"failed", 0, 0} as its failed event.
//
// Renders take turns (render_slots.h): a render that finds every slot taken
// stays "pending" and sends {"queued", place, 0} when it starts to wait and
// each time it moves up; the task listed meanwhile carries its place as its
// notice ("排队中（第 2 位）：…"). A wait that the program's end cuts short
// fails the task with kChapterFilmEndedText.
//
// Each render works in a folder of its own, film_work/{chapter}_t{task}, and
// writes a film of its own, film_{stamp}_t{task}.mp4, so two renders of one
// chapter (also within one second) never touch each other's files; the
// folder is removed when the render ends, whatever the outcome. A failure is
// recorded as film_failure.h says (a full disk worded, its write retried).
//
// Thread-safety: any thread; a render blocks its task while it waits for its
// turn and while ffmpeg runs. Chapter films cannot be cancelled once they
// have started.

#include <atomic>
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
Result<FilmTask> start_chapter_film(AppState& state, AppHandle& handle, std::int64_t project_id,
                                    std::int64_t chapter_id, const std::string& stamp, const std::string& transition,
                                    double transition_secs);

// Renders in the background on the handle's runtime: answers the new task at
// once, "running", or "pending" with its place in the line as its notice;
// its row then goes to "done" or "failed" as with start_chapter_film
// (list_film_tasks shows it). Fails when the task cannot be made, and with
// Cancelled (the task failed "已取消", no render started) when `cancelled`
// reads true once the task is made.
Result<FilmTask> submit_chapter_film(AppState& state, AppHandle& handle, const ChapterFilmRequest& request,
                                     const std::atomic<bool>* cancelled = nullptr);

// The command: the local time now as the stamp, "fade" and 0.3 s by default.
Result<FilmTask> generate_chapter_film(AppState& state, AppHandle& handle, std::int64_t project_id,
                                       std::int64_t chapter_id, const std::optional<std::string>& transition,
                                       const std::optional<double>& transition_secs);

// The chapter's tasks without a variant, newest first; a task waiting for its
// turn carries its place as its notice.
Result<std::vector<FilmTask>> list_film_tasks(AppState& state, AppHandle& handle, std::int64_t chapter_id);

// Copies the chapter's newest finished film to `destination` (replacing it).
Status export_chapter_film(AppState& state, const std::filesystem::path& data_dir, std::int64_t chapter_id,
                           const std::string& destination);

}  // namespace quarnelle
