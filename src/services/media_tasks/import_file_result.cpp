#include "services/media_tasks/import_file_result.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ImportFileResult& result) {
  out = nlohmann::ordered_json::object();
  out["path"] = result.path;
  out["ok"] = result.ok;
  if (result.error) out["error"] = *result.error;
  if (result.shot_id) out["shot_id"] = *result.shot_id;
}

std::string app_error_text(const AppError& error) {
  switch (error.kind) {
    case AppErrorKind::NotFound:
    case AppErrorKind::InvalidInput:
    case AppErrorKind::Custom: return error.text;
    default: return display_app_error(error);
  }
}

}  // namespace quarnelle
