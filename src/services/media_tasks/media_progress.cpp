#include "services/media_tasks/media_progress.h"

#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const MediaProgress& p) { write_record_json(out, p); }

void emit_media_progress(const AppHandle& handle, const MediaProgress& progress) {
  handle.emit(kMediaProgressEvent, nlohmann::ordered_json(progress));
}

}  // namespace quarnelle
