/*
 * Renders one variant from request to finished film task. generate_variant_film checks the
 * request, registers it, inserts a task row, then waits for the render lock and after it for a
 * render slot. With both held, render reloads the variant, builds a fresh plan and runs the
 * assembly in a scratch folder. The lock and slot are released before the result is written to the
 * task. The ticket from the registry carries the cancel flag through both waits and into the
 * assembly.
 */
#include "services/film_variant/variant_render.h"

#include <fmt/format.h>

#include <system_error>

#include "services/ffmpeg/ffmpeg_install.h"
#include "services/film/film_assembly.h"
#include "services/film/film_file_names.h"
#include "services/film/film_queries.h"
#include "services/film/film_tasks.h"
#include "services/film/not_found.h"
#include "services/film/render_slots.h"
#include "services/film_variant/not_found.h"
#include "services/film_variant/render_registry.h"
#include "services/film_variant/variant_plan.h"
#include "services/film_variant/variant_store.h"
#include "services/media_tasks/not_found.h"
#include "shared/os_error.h"
#include "shared/progress_events.h"
#include "shared/time_format.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

// The result of the update is dropped so that a failure to record it cannot hide the error the
// caller is about to return.
void fail_variant_task(AppState& state, std::int64_t task_id, const AppError& error) {
  (void)fail_film_task(state, task_id, error.is(AppErrorKind::Cancelled) ? "已取消" : display_app_error(error));
}

// `fingerprint` holds the JSON record to store, not the bare hex digest of the plan.
struct RenderOutcome {
  std::string result_path;
  std::string fingerprint;
  std::optional<std::string> notice;
};

// Expects the caller to hold the render lock and a slot, and leaves marking the task as failed to
// the caller.
Result<RenderOutcome> render(AppState& state, AppHandle& handle, std::int64_t variant_id, std::int64_t task_id,
                             const std::string& stamp, const std::shared_ptr<RenderTicket>& ticket) {
  const fs::path& data_dir = handle.data_dir();
  QN_TRY(std::string ffmpeg, ensure_ffmpeg_installed(state.db, data_dir, handle));
  // The variant may have been edited or deleted while the request waited, so both it and the plan
  // are read again; the stored fingerprint then belongs to the film actually made.
  QN_TRY(auto reloaded, state.db.with_lock(load_film_variant, variant_id));
  if (!reloaded) return fail(AppError::not_found(variant_not_found_text(variant_id)));
  const FilmVariant& variant = *reloaded;
  QN_TRY(VariantPlan plan, build_variant_plan(state, data_dir, variant));
  // Chapter 3 and variant 12 give "3_v12". The name is the same for each render of a variant, so
  // the render lock is what keeps two from sharing the folder.
  const fs::path work = data_dir / kFilmWorkFolder / fmt::format("{}_v{}", variant.chapter_id, variant.id);
  std::error_code error;
  // Clears leftovers of an earlier run. The next call overwrites `error`, so only a failure to
  // create the folder is reported.
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  if (error) return fail(io_error_from_code(error));

  FilmJob job;
  job.project_id = variant.project_id;
  // The task id keeps two renders of a variant with the same time stamp from writing to one file.
  job.output_rel_path = fmt::format("{}/{}/{}/variants/{}/film_{}_t{}.mp4", kFilmsFolder, variant.project_id,
                                    variant.chapter_id, variant.id, stamp, task_id);
  job.transition_secs = plan.transition_secs;
  job.transition_name = plan.transition_name;
  job.ffmpeg = ffmpeg;
  job.scratch_dir = work;
  job.shots = plan.shots;
  job.options = plan.options;
  job.progress = [&handle, variant_id, task_id](std::string_view phase, std::uint32_t current, std::uint32_t total) {
    handle.emit(kVariantProgressEvent, VariantProgress{variant_id, task_id, std::string(phase), current, total});
  };
  // Holding the shared pointer by value keeps the cancel flag alive for as long as the job can
  // poll it.
  job.cancelled = [ticket] { return ticket->cancel.load(); };
  auto film = assemble_film(state, data_dir, job);
  fs::remove_all(work, error);
  if (!film) return fail(film.error());

  RenderOutcome outcome;
  outcome.result_path = film->output_rel_path;
  nlohmann::ordered_json record;
  record["v"] = 2;
  // "all" tells whether anything changed since this render, and "parts" tells what.
  record["all"] = plan.fingerprint;
  record["parts"] = plan.parts;
  outcome.fingerprint = record.dump();
  std::vector<std::string> notices = plan.notices;
  if (film->notice) notices.push_back(*film->notice);
  if (!notices.empty()) outcome.notice = fmt::format("{}", fmt::join(notices, "；"));
  return outcome;
}

}  // namespace

Result<FilmTask> generate_variant_film(AppState& state, AppHandle& handle, std::int64_t variant_id) {
  const fs::path& data_dir = handle.data_dir();
  // Taken before any waiting, so the file name shows when the film was requested, not when it was
  // rendered.
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  QN_TRY(auto loaded, state.db.with_lock(load_film_variant, variant_id));
  if (!loaded) return fail(AppError::not_found(variant_not_found_text(variant_id)));
  const FilmVariant variant = *loaded;
  QN_CHECK(check_variant_owner(state, variant));
  // Only the refusal matters here: a variant that cannot be rendered is turned away before it has
  // a task row or a place in the queue.
  QN_CHECK(build_variant_plan(state, data_dir, variant));

  FilmRenderRegistry& registry = film_render_registry(handle);
  auto ticket = registry.register_render(variant_id);
  if (!ticket) {
    return fail(AppError::invalid_input(fmt::format("变体「{}」正在渲染或排队中，请等它结束或先取消", variant.name)));
  }
  struct EntryGuard {
    FilmRenderRegistry& registry;
    std::int64_t id;
    ~EntryGuard() { registry.remove(id); }
  } entry{registry, variant_id};

  // The row exists before the waits begin, so each early exit from here to completion has to mark
  // it as failed.
  QN_TRY(std::int64_t task_id, insert_variant_film_task(state, variant.project_id, variant.chapter_id, variant_id));
  // False means cancelled while waiting; the lock is not held then, so this path must not unlock
  // it.
  if (!registry.lock_render(ticket->cancel)) {
    fail_variant_task(state, task_id, AppError::cancelled());
    return fail(AppError::cancelled());
  }
  // Variant renders take their turn with the chapter films too.
  RenderSlots& slots = render_slots(handle);
  // Sends the same five keys as VariantProgress, with the place in the queue as `current` and 0 as
  // the total.
  const auto on_place = [&handle, variant_id, task_id](std::size_t place) {
    nlohmann::ordered_json payload;
    payload["variantId"] = variant_id;
    payload["taskId"] = task_id;
    payload["phase"] = "queued";
    payload["current"] = place;
    payload["total"] = 0;
    handle.emit("film://variant-progress", payload);
  };
  if (!slots.acquire(task_id, handle.runtime().stop_token(), on_place, &ticket->cancel)) {
    // The render lock is already held at this point and has no guard, so it must be released by
    // hand or later renders would wait forever.
    registry.unlock_render();
    fail_variant_task(state, task_id, AppError::cancelled());
    return fail(AppError::cancelled());
  }
  RenderSlot slot(slots);
  ticket->running = true;
  // The lambda turns early returns into a value, so success and failure alike reach the release of
  // the slot and the lock below.
  Result<RenderOutcome> outcome = [&]() -> Result<RenderOutcome> {
    if (auto running = mark_film_task_running(state, task_id); !running) {
      fail_variant_task(state, task_id, running.error());
      return fail(running.error());
    }
    auto rendered = render(state, handle, variant_id, task_id, stamp, ticket);
    if (!rendered) fail_variant_task(state, task_id, rendered.error());
    return rendered;
  }();
  slot.reset();
  registry.unlock_render();
  if (!outcome) return fail(outcome.error());

  // Runs after the release, so the next render need not wait for these database writes.
  if (auto completed = complete_film_task(state, task_id, outcome->result_path); !completed) {
    fail_variant_task(state, task_id, completed.error());
    return fail(completed.error());
  }
  QN_CHECK(set_film_task_fingerprint(state, task_id, outcome->fingerprint));
  if (outcome->notice) registry.remember_notice(task_id, *outcome->notice);
  registry.remove(variant_id);
  QN_TRY(auto task, state.db.with_lock(load_film_task, task_id));
  if (!task) return fail(AppError::not_found(film_task_not_found_text(task_id)));
  // The caller gets the notice on the returned task, while the registry keeps it under the task
  // id.
  task->notice = outcome->notice;
  return *task;
}

}  // namespace quarnelle
