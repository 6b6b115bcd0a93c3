#include "services/ai/book_gen_progress.h"

#include <fmt/format.h>

#include "shared/record_json.h"

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const BookGenProgress& progress) { write_record_json(out, progress); }

void emit_book_gen_progress(EventSink& events, std::string_view event_name, const BookGenProgress& progress) {
  try {
    events.emit(event_name, nlohmann::ordered_json(progress));
  } catch (...) {
    // A front end that cannot be reached must not stop the job.
  }
}

std::string failed_chapters_text(std::size_t failed) {
  return failed == 0 ? std::string() : fmt::format("{} 章失败", failed);
}

}  // namespace quarnelle::ai
