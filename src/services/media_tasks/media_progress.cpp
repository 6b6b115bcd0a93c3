#include "services/media_tasks/media_progress.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const MediaProgress& p) {
  out = nlohmann::ordered_json::object();
  out["taskId"] = p.task_id;
  out["shotId"] = p.shot_id;
  out["kind"] = p.kind;
  out["phase"] = p.phase;
  out["resultPath"] = p.result_path;
  out["error"] = p.error;
}

void emit_media_progress(const AppHandle& handle, const MediaProgress& progress) {
  handle.emit(kMediaProgressEvent, nlohmann::ordered_json(progress));
}

}  // namespace quarnelle
