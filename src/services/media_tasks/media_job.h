#pragma once
// MediaJob: one media job of one shot, seen from the two places that show
// how it is getting on: its `media_task` row (media_tasks.h) and its
// "media://task-progress" events (media_progress.h). Each step below writes
// the row first and then sends the event, with the payload's task id, shot
// id and kind taken from the job, so the two never tell different stories.
//
// A job without an event sink (imports, still clips, start-up repairs) keeps
// only its row: every step writes the same row and sends nothing.
//
// Row failures: `accepted` and `done` answer them, and then send no event
// (the caller fails the job). `failed`, `cancelled` and `done_best_effort`
// end a job that already has its answer; they ignore a failed update, which
// then leaves the row as it was, and send their event all the same.
//
// Lifetime: holds references to the state and the sink; both must outlive
// the job (a handle's sink outlives its runtime's timers).
// Thread-safety: as the row updates and the sink; a job is used by one run
// at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "services/media_tasks/media_task_record.h"
#include "shared/app_error.h"
#include "shared/events.h"

namespace quarnelle {

// How a missing row is worded when a job reads its row back. Both texts are
// shown today, by different commands, and stay as they are:
// Numbered "任务 '{id}' 不存在" (made clips, speech), Plain "任务不存在"
// (imports, still clips).
enum class MissingRowText { Numbered, Plain };

class MediaJob {
 public:
  // A job whose row exists already (a poll, a resumed or repaired row).
  // `events` may be null: no events.
  MediaJob(AppState& state, EventSink* events, std::int64_t task_id, std::int64_t shot_id, std::string kind);

  // Writes the job's new "pending" row; sends nothing.
  static Result<MediaJob> open(AppState& state, EventSink* events, std::int64_t shot_id, std::string kind,
                               std::optional<std::int64_t> provider_id);

  std::int64_t task_id() const { return task_id_; }
  std::int64_t shot_id() const { return shot_id_; }
  const std::string& kind() const { return kind_; }
  // The same job and row, sending no events.
  MediaJob without_events() const;

  // Event "submit"; the row stays "pending".
  void submitted() const;
  // Row "running" with the vendor's job id; no event (the poll announces
  // itself). The update's error is answered.
  Status accepted(std::string_view vendor_task_id) const;
  // Event "running" with `note` as its error text (a long clip's segment);
  // the row is left as it is.
  void running(std::string_view note = {}) const;
  // Row "done" with `result_path`, then event "done". A failed update is
  // answered and no event is sent.
  Status done(std::string_view result_path) const;
  // Row "done" (a failed update ignored), then event "done": for jobs whose
  // result is already recorded elsewhere (a shot's picture candidate).
  void done_best_effort(std::string_view result_path) const;
  // Row "failed" with `error` (a failed update ignored), then event "failed"
  // with the same text.
  void failed(std::string_view error) const;
  // Row "cancelled" (error "已取消"; a failed update ignored), then event
  // "cancelled" with "已取消".
  void cancelled() const;
  // Event "timeout" with `notice`; the row stays "running" for the next start.
  void timed_out(std::string_view notice) const;

  // The row as stored now; NotFound worded by `missing` when it is gone.
  Result<MediaTask> stored_row(MissingRowText missing = MissingRowText::Numbered) const;

 private:
  void emit(std::string_view phase, std::string_view result_path = {}, std::string_view error = {}) const;

  AppState* state_;
  EventSink* events_;
  std::int64_t task_id_;
  std::int64_t shot_id_;
  std::string kind_;
};

}  // namespace quarnelle
