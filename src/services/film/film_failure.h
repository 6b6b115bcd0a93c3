#pragma once
// How a chapter film's failure reaches its task row and the person. A film
// that ran out of disk space says so in Chinese, with what to do; the
// failure's own write may then fail too (SQLite needs room for it), so it is
// tried again on the runtime until it lands: the row then says failed while
// the program runs, and at the latest the next start marks it
// (unfinished_renders.h).
//
// Thread-safety: any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/state.h"
#include "runtime/runtime.h"
#include "shared/app_error.h"

namespace quarnelle {

// How often a failure that could not be written is tried again.
inline constexpr std::chrono::seconds kFailureRetryInterval{2};

// An error caused by a full disk (AppError::is_disk_full) becomes Custom
// "磁盘空间已满，成片没有写完：请清理磁盘、留出足够的空间后重新合成。" alone
// (what ffmpeg printed says no more to the person); any other error is
// answered as it is.
AppError explain_full_disk(AppError error);

// fail_film_task with `text`; when that write fails, it is tried again every
// kFailureRetryInterval on `runtime` (the tries end when the runtime stops).
void record_film_failure(AppState& state, Runtime& runtime, std::int64_t task_id, std::string text);

}  // namespace quarnelle
