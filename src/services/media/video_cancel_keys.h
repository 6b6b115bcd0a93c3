#pragma once
// Whether a video job has been asked to stop: the shot's key "vid:{shot}" or
// its chapter's batch key "vid-batch:{chapter}", looked up anew at each check,
// so a flag registered after the job started is seen as well.
//
// Thread-safety: callable from any thread.

#include <cstdint>
#include <string_view>

#include "shared/cancel.h"

namespace quarnelle {

// The flag under `key`; false when there is none or the registry's lock is
// poisoned.
bool is_cancel_flag_set(CancelRegistry& registry, std::string_view key);

// The shot's key first, then the chapter's batch key.
bool is_video_cancel_requested(CancelRegistry& registry, std::int64_t shot_id, std::int64_t chapter_id);

// The cancel commands: set the flag (a set flag is stored when none exists).
void cancel_shot_video(CancelRegistry& registry, std::int64_t shot_id);
void cancel_chapter_videos(CancelRegistry& registry, std::int64_t chapter_id);
void cancel_chapter_audios(CancelRegistry& registry, std::int64_t chapter_id);

}  // namespace quarnelle
