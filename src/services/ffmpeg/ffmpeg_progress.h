#pragma once
// The event "ffmpeg://download-progress": how fetching ffmpeg is getting on.
// Payload keys in this order, always both: phase ("downloading",
// "extracting", "done" or "failed") and message (the text to show).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kFfmpegProgressEvent = "ffmpeg://download-progress";

struct FfmpegProgress {
  std::string phase;
  std::string message;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FfmpegProgress, field("phase", &R::phase), field("message", &R::message));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FfmpegProgress& progress);

}  // namespace quarnelle
