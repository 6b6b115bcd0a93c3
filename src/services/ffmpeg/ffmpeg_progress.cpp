#include "services/ffmpeg/ffmpeg_progress.h"

#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FfmpegProgress& progress) { write_record_json(out, progress); }

}  // namespace quarnelle
