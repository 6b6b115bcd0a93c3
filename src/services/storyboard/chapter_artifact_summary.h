#pragma once
// What a chapter's storyboard has produced so far, counted over its live
// shots: asked before a whole-chapter replace, so the user knows what the
// replaced shots would leave behind.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ChapterArtifactSummary {
  std::uint64_t shots = 0;             // live shots
  std::uint64_t shots_with_image = 0;  // with a current picture
  std::uint64_t user_images = 0;       // of those, a picture not made by the AI
  std::uint64_t videos = 0;            // with a finished video
  std::uint64_t audios = 0;            // with a finished voice-over
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterArtifactSummary, field("shots", &R::shots),
                 field("shots_with_image", &R::shots_with_image), field("user_images", &R::user_images),
                 field("videos", &R::videos), field("audios", &R::audios));

namespace quarnelle {

// Keys in the order of the members.
void to_json(nlohmann::ordered_json& out, const ChapterArtifactSummary& summary);

// An unknown chapter gives zeros. The first failing look-up is the error; no
// partial summary is answered.
Result<ChapterArtifactSummary> chapter_artifact_summary(AppState& state, std::int64_t chapter_id);

}  // namespace quarnelle
