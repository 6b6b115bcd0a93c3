/*
 * Counts a chapter's pictures, videos and voice-overs by loading its shots under the lock, then
 * looking up each shot's picture source and finished media after that lock is released.
 */
#include "services/storyboard/chapter_artifact_summary.h"

#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ChapterArtifactSummary& s) { write_record_json(out, s); }

Result<ChapterArtifactSummary> chapter_artifact_summary(AppState& state, std::int64_t chapter_id) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  ChapterArtifactSummary summary;
  summary.shots = shots.size();
  for (const StoryboardShot& shot : shots) {
    QN_TRY(auto source, current_image_source(state, shot));
    if (source) {
      ++summary.shots_with_image;
      // Nested so that user_images never exceeds shots_with_image: sources "ai", another one and
      // none count two pictures, one of them the user's.
      if (*source != "ai") ++summary.user_images;
    }
    QN_TRY(bool video, has_finished_media(state, shot.id, "video"));
    if (video) ++summary.videos;
    QN_TRY(bool audio, has_finished_media(state, shot.id, "tts"));
    if (audio) ++summary.audios;
  }
  return summary;
}

}  // namespace quarnelle
