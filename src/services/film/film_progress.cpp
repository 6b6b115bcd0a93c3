#include "services/film/film_progress.h"

#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FilmProgress& progress) { write_record_json(out, progress); }

}  // namespace quarnelle
