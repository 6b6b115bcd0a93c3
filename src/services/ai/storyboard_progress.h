#pragma once
// The event "ai://storyboard-progress": how many shots a streamed storyboard
// draft has written so far, and whether the answer is complete. Payload keys
// in this order, always all three: chapterId, shots, done.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/record_fields.h"

namespace quarnelle::ai {

inline constexpr std::string_view kStoryboardProgressEvent = "ai://storyboard-progress";

struct StoryboardProgress {
  std::int64_t chapter_id = 0;
  std::uint64_t shots = 0;
  bool done = false;
};

}  // namespace quarnelle::ai

QN_RECORD_FIELDS(quarnelle::ai::StoryboardProgress, field("chapterId", &R::chapter_id), field("shots", &R::shots),
                 field("done", &R::done));

namespace quarnelle::ai {

void to_json(nlohmann::ordered_json& out, const StoryboardProgress& progress);

}  // namespace quarnelle::ai
