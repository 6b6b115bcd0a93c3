#include "services/ai/storyboard_progress.h"

#include "shared/record_json.h"

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const StoryboardProgress& progress) { write_record_json(out, progress); }

}  // namespace quarnelle::ai
