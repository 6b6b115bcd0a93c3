#pragma once
// What a shot's clip is asked for: the motion prompt written from the shot's
// fields, and the clip length that follows from how long its lines take to
// speak. Allowed lengths are 4, 5, 6, 8 and 10 seconds.
//
// Thread-safety: pure.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/storyboard/storyboard_records.h"

namespace quarnelle {

// The shot's video_prompt when not blank (trimmed); otherwise the parts
// "{shot type}镜头", the framing phrase, the camera phrase, "画面：…", "场景：…",
// the voice instruction and the consistency line, joined with "。".
std::string build_video_prompt(const StoryboardShot& shot);

// Non-white-space characters of both texts ÷ 4.5, at least 0.8; 0 for none.
double estimate_speech_secs(std::string_view dialogue, std::string_view narration);

// With speech: ceil(speech + 1.2) snapped; without: 4.
std::uint32_t shot_video_duration(std::string_view shot_type, double speech_secs);

// The first allowed length not below the wish; 10 above 10.
std::uint32_t snap_clip_duration(std::uint32_t wish);

}  // namespace quarnelle
