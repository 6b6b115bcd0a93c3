#include "shared/progress_events.h"

#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const StoryboardProgress& progress) { write_record_json(out, progress); }
void to_json(nlohmann::ordered_json& out, const FilmProgress& progress) { write_record_json(out, progress); }
void to_json(nlohmann::ordered_json& out, const VariantProgress& progress) { write_record_json(out, progress); }
void to_json(nlohmann::ordered_json& out, const FfmpegProgress& progress) { write_record_json(out, progress); }

}  // namespace quarnelle
