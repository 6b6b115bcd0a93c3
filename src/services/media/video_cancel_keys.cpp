#include "services/media/video_cancel_keys.h"

namespace quarnelle {

bool is_cancel_flag_set(CancelRegistry& registry, std::string_view key) { return registry.is_cancel_requested(key); }

bool is_video_cancel_requested(CancelRegistry& registry, std::int64_t shot_id, std::int64_t chapter_id) {
  return is_cancel_flag_set(registry, shot_video_cancel_key(shot_id)) ||
         is_cancel_flag_set(registry, chapter_videos_cancel_key(chapter_id));
}

void cancel_shot_video(CancelRegistry& registry, std::int64_t shot_id) {
  registry.request_cancel(shot_video_cancel_key(shot_id));
}

void cancel_chapter_videos(CancelRegistry& registry, std::int64_t chapter_id) {
  registry.request_cancel(chapter_videos_cancel_key(chapter_id));
}

void cancel_chapter_audios(CancelRegistry& registry, std::int64_t chapter_id) {
  registry.request_cancel(chapter_audios_cancel_key(chapter_id));
}

}  // namespace quarnelle
