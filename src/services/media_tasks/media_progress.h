#pragma once
// The event "media://task-progress": how a media job of one shot is getting
// on. Phases: "submit", "running", "done", "failed", "timeout", "cancelled".
// Payload keys in this order, always all six, never null: taskId, shotId,
// kind, phase, resultPath (the finished file for "done", else empty), error
// (the text shown for "failed", "timeout" and "cancelled", else empty).

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kMediaProgressEvent = "media://task-progress";

struct MediaProgress {
  std::int64_t task_id = 0;
  std::int64_t shot_id = 0;
  std::string kind;
  std::string phase;
  std::string result_path;
  std::string error;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::MediaProgress, field("taskId", &R::task_id), field("shotId", &R::shot_id),
                 field("kind", &R::kind), field("phase", &R::phase), field("resultPath", &R::result_path),
                 field("error", &R::error));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const MediaProgress& progress);

// Sends the event; nothing is reported back (a lost event changes no job).
void emit_media_progress(const AppHandle& handle, const MediaProgress& progress);

}  // namespace quarnelle
