#include "services/film/chapter_film.h"

#include <fmt/format.h>

#include <system_error>

#include "services/ffmpeg/ffmpeg_install.h"
#include "services/film/export_copy.h"
#include "services/film/film_assembly.h"
#include "services/film/film_failure.h"
#include "services/film/film_file_names.h"
#include "services/film/film_queries.h"
#include "services/film/film_tasks.h"
#include "services/film/not_found.h"
#include "services/film/render_slots.h"
#include "services/film/shot_sources.h"
#include "services/film/unfinished_renders.h"
#include "services/media_tasks/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/media_path.h"
#include "shared/os_error.h"
#include "shared/progress_events.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

void emit_film_progress(const AppHandle& handle, std::string_view phase, std::uint32_t current, std::uint32_t total) {
  handle.emit(kFilmProgressEvent, FilmProgress{std::string(phase), current, total});
}

Result<AssembledFilm> render_chapter(AppState& state, const AppHandle& handle, std::int64_t project_id,
                                     std::int64_t chapter_id, std::int64_t task_id, const std::string& stamp,
                                     const std::string& transition, double transition_secs) {
  const fs::path& data_dir = handle.data_dir();
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::vector<StoryboardShot> kept;
  for (auto& shot : shots) {
    if (resolve_shot_video(state, data_dir, shot)) kept.push_back(std::move(shot));
  }
  if (kept.empty()) {
    return fail(AppError::invalid_input("本章没有已出视频的分镜，无法合成成片（请先图生视频）"));
  }
  QN_TRY(std::string ffmpeg, ensure_ffmpeg_installed(state.db, data_dir, handle));
  const fs::path scratch = data_dir / kFilmWorkFolder / fmt::format("{}_t{}", chapter_id, task_id);
  std::error_code error;
  fs::remove_all(scratch, error);
  fs::create_directories(scratch, error);
  if (error) return fail(io_error_from_code(error));

  FilmJob job;
  job.project_id = project_id;
  job.output_rel_path = chapter_film_path(project_id, chapter_id, stamp, task_id);
  job.transition_secs = transition_secs;
  job.transition_name = transition;
  job.ffmpeg = ffmpeg;
  job.scratch_dir = scratch;
  job.shots = std::move(kept);
  job.progress = [&handle](std::string_view phase, std::uint32_t current, std::uint32_t total) {
    emit_film_progress(handle, phase, current, total);
  };
  auto film = assemble_film(state, data_dir, job);
  fs::remove_all(scratch, error);
  if (!film) {
    // The half-written film is this render's own (its name carries the
    // task): it goes, and with it the space a full disk needs for the
    // failure's record.
    const fs::path output = data_dir / job.output_rel_path;
    fs::remove(output, error);
    fs::remove(replace_extension(output, "bgm.mp4"), error);
  }
  return film;
}

// A new task of the chapter, "pending" until its render has a slot.
Result<std::int64_t> open_film_task(AppState& state, std::int64_t project_id, std::int64_t chapter_id) {
  auto inserted = insert_film_task(state, project_id, chapter_id);
  if (!inserted) return fail(explain_full_disk(std::move(inserted.error())));
  return *inserted;
}

// The task goes "running" once its render holds a slot.
Status start_running(AppState& state, const AppHandle& handle, std::int64_t task_id) {
  // No row stays "pending" or "running" once its job has ended.
  if (auto running = mark_film_task_running(state, task_id); !running) {
    AppError error = explain_full_disk(std::move(running.error()));
    record_film_failure(state, handle.runtime(), task_id, display_app_error(error));
    return fail(std::move(error));
  }
  return {};
}

// Waits for the enqueued task's turn, telling the page its place; a wait
// that the program's end cut short is recorded as such.
Result<RenderSlot> wait_for_slot(AppState& state, AppHandle& handle, RenderSlots& slots, std::int64_t task_id) {
  const bool turn = slots.wait_turn(task_id, handle.runtime().stop_token(), [&handle](std::size_t place) {
    emit_film_progress(handle, "queued", static_cast<std::uint32_t>(place), 0);
  });
  if (!turn) {
    record_film_failure(state, handle.runtime(), task_id, kChapterFilmEndedText);
    return fail(AppError::custom(kChapterFilmEndedText));
  }
  return RenderSlot(slots);
}

Result<FilmTask> load_task(AppState& state, std::int64_t task_id) {
  QN_TRY(auto task, state.db.with_lock(load_film_task, task_id));
  if (!task) return fail(AppError::not_found(film_task_not_found_text(task_id)));
  return std::move(*task);
}

// Renders the running task's film and records the outcome in its row.
Result<FilmTask> finish_film_task(AppState& state, const AppHandle& handle, std::int64_t task_id,
                                  const ChapterFilmRequest& request) {
  auto film = render_chapter(state, handle, request.project_id, request.chapter_id, task_id, request.stamp,
                             request.transition, request.transition_secs);
  const auto failed = [&](AppError error) -> Result<FilmTask> {
    error = explain_full_disk(std::move(error));
    record_film_failure(state, handle.runtime(), task_id, display_app_error(error));
    // The failed event: the job ends for whoever follows it (the page's bar,
    // a render an AI client started).
    emit_film_progress(handle, "failed", 0, 0);
    return fail(std::move(error));
  };
  if (!film) return failed(std::move(film.error()));
  if (auto completed = complete_film_task(state, task_id, film->output_rel_path); !completed) {
    return failed(std::move(completed.error()));
  }
  QN_TRY(auto task, load_task(state, task_id));
  task.notice = film->notice;
  return task;
}

}  // namespace

Result<FilmTask> start_chapter_film(AppState& state, AppHandle& handle, std::int64_t project_id,
                                    std::int64_t chapter_id, const std::string& stamp, const std::string& transition,
                                    double transition_secs) {
  QN_TRY(std::int64_t task_id, open_film_task(state, project_id, chapter_id));
  RenderSlots& slots = render_slots(handle);
  RenderSlot slot;
  if (slots.enqueue(task_id)) {
    QN_TRY(slot, wait_for_slot(state, handle, slots, task_id));
  } else {
    slot = RenderSlot(slots);
  }
  QN_CHECK(start_running(state, handle, task_id));
  return finish_film_task(state, handle, task_id, {project_id, chapter_id, stamp, transition, transition_secs});
}

Result<FilmTask> submit_chapter_film(AppState& state, AppHandle& handle, const ChapterFilmRequest& request,
                                     const std::atomic<bool>* cancelled) {
  QN_TRY(std::int64_t task_id, open_film_task(state, request.project_id, request.chapter_id));
  // A call given up while it waited for the database starts nothing.
  if (cancelled != nullptr && cancelled->load()) {
    record_film_failure(state, handle.runtime(), task_id, "已取消");
    return fail(AppError::cancelled());
  }
  RenderSlots& slots = render_slots(handle);
  const std::optional<std::size_t> place = slots.enqueue(task_id);
  // A render that starts at once holds its slot from here; one that waits
  // is in the line.
  RenderSlot held = place ? RenderSlot() : RenderSlot(slots);
  Result<FilmTask> answered = [&]() -> Result<FilmTask> {
    if (!place) QN_CHECK(start_running(state, handle, task_id));
    auto task = load_task(state, task_id);
    if (!task) record_film_failure(state, handle.runtime(), task_id, display_app_error(task.error()));
    return task;
  }();
  if (!answered) {
    if (place) slots.leave(task_id);
    return answered;
  }
  if (place) answered->notice = queued_render_text(*place, slots.limit());
  // The runtime runs every queued task before the state goes, so the render
  // may hold the handle and the state by reference. Its outcome is in the row.
  auto slot = std::make_shared<RenderSlot>(std::move(held));
  handle.runtime().spawn([&state, &handle, &slots, task_id, request, slot] {
    if (auto* waiting = slot.get(); !waiting->held()) {
      auto waited = wait_for_slot(state, handle, slots, task_id);
      if (!waited) return;
      *waiting = std::move(*waited);
      if (!start_running(state, handle, task_id)) return;
    }
    (void)finish_film_task(state, handle, task_id, request);
    slot->reset();
  });
  return answered;
}

Result<FilmTask> generate_chapter_film(AppState& state, AppHandle& handle, std::int64_t project_id,
                                       std::int64_t chapter_id, const std::optional<std::string>& transition,
                                       const std::optional<double>& transition_secs) {
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  return start_chapter_film(state, handle, project_id, chapter_id, stamp, transition.value_or("fade"),
                            transition_secs.value_or(0.3));
}

Result<std::vector<FilmTask>> list_film_tasks(AppState& state, AppHandle& handle, std::int64_t chapter_id) {
  QN_TRY(auto tasks, find_latest_chapter_film(state, chapter_id));
  RenderSlots& slots = render_slots(handle);
  for (auto& task : tasks) {
    if (task.status != "pending") continue;
    if (auto place = slots.place_of(task.id)) task.notice = queued_render_text(*place, slots.limit());
  }
  return tasks;
}

Status export_chapter_film(AppState& state, const fs::path& data_dir, std::int64_t chapter_id,
                           const std::string& destination) {
  QN_TRY(auto tasks, find_latest_chapter_film(state, chapter_id));
  const FilmTask* done = nullptr;
  for (const auto& task : tasks) {
    if (task.status == "done") {
      done = &task;
      break;
    }
  }
  if (done == nullptr || !done->result_path || is_blank(*done->result_path)) {
    return fail(AppError::invalid_input("本章还没有成片，无法导出"));
  }
  QN_TRY(fs::path film, resolve_media_path(data_dir, *done->result_path));
  std::error_code error;
  if (!fs::is_regular_file(film, error)) {
    return fail(AppError::not_found("成片文件不存在（可能已被清理），请重新生成"));
  }
  return copy_to_export_destination(film, destination);
}

}  // namespace quarnelle
