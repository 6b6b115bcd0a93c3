#include "services/media_tasks/import_file_result.h"

#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ImportFileResult& result) { write_record_json(out, result); }

std::string app_error_text(const AppError& error) {
  switch (error.kind) {
    case AppErrorKind::NotFound:
    case AppErrorKind::InvalidInput:
    case AppErrorKind::Custom: return error.text;
    default: return display_app_error(error);
  }
}

}  // namespace quarnelle
