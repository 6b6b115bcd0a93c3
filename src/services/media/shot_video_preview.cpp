/*
 * Assembles a preview of one shot's clip request without submitting a job. The shot is loaded
 * first and must exist; prompt and length are then computed from its fields. The vendor and
 * chapter lookups only add extras, so when either fails its fields keep their defaults and the
 * preview still succeeds.
 */
#include "services/media/shot_video_preview.h"

#include <fmt/format.h>

#include "brenlow/media/video/video_vendor.h"
#include "services/media/shot_video_prompt.h"
#include "services/providers/provider_queries.h"
#include "services/providers/provider_store.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

bool has_picture(const StoryboardShot& shot) { return shot.image_path && !is_blank(*shot.image_path); }

// The first test of each pair catches a failed lookup, the second a lookup that found nothing;
// both end in false, so no error leaves this function.
bool active_vendor_takes_last_frame(AppState& state) {
  auto provider_id = find_active_provider_id(state.db, "video");
  if (!provider_id || !*provider_id) return false;
  auto provider = state.db.with_lock(load_api_provider, **provider_id);
  if (!provider || !*provider) return false;
  return brenlow::video_supports_last_frame((*provider)->endpoint, (*provider)->extra);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ShotVideoPreview& preview) { write_record_json(out, preview); }

Result<ShotVideoPreview> preview_shot_video(AppState& state, std::int64_t shot_id) {
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  ShotVideoPreview preview;
  preview.prompt = build_video_prompt(*shot);
  preview.duration = shot_video_duration(shot->shot_type, estimate_speech_secs(shot->dialogue, shot->narration));
  preview.has_first_frame = has_picture(*shot);
  preview.supports_last_frame = active_vendor_takes_last_frame(state);
  if (auto shots = state.db.with_lock(load_chapter_shots, shot->chapter_id)) {
    // Comparing i + 1 with the size keeps the neighbour access in range and copes with an empty
    // list, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < shots->size(); ++i) {
      if ((*shots)[i].id != shot_id) continue;
      preview.next_shot_id = (*shots)[i + 1].id;
      preview.next_shot_has_image = has_picture((*shots)[i + 1]);
      break;
    }
  }
  return preview;
}

}  // namespace quarnelle
