#pragma once
// The times of one shot on a JianYing draft's time line, all in integer
// microseconds: how long its picture shows (D), how long its voice-over
// segment runs (L), the span the shot takes (S) and the tail a freeze frame
// fills (G = S − D).
//
// Thread-safety: pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnelle::jianying {

// No segment is shorter than half a second.
inline constexpr std::int64_t kMinSegmentUs = 500000;
// A voice-over longer than its picture by less than this is cut to the
// picture; a longer one gets a freeze frame for the rest.
inline constexpr std::int64_t kFreezeThresholdUs = 40000;
// The voice-over length assumed when the file's duration cannot be read.
inline constexpr std::int64_t kUnreadableVoiceUs = 2500000;

// A probed length in seconds cut to whole milliseconds, in microseconds;
// none for a length that is not a positive finite number.
std::optional<std::int64_t> whole_ms_us(double seconds);

// The voice-over length V: the probed length raised to half a second, or
// 2.5 s when the probe read nothing.
std::int64_t voice_over_us(std::optional<double> probed_seconds);

// How long a shot without a measured clip shows its picture: the voice-over
// when there is one, else the still time of its shot type (3.5 s for 远/全,
// else 2.5 s); at least half a second.
std::int64_t unmeasured_visual_us(std::optional<std::int64_t> voice_us, std::string_view shot_type);

struct ShotSpan {
  std::int64_t visual_us = 0;                    // D
  std::optional<std::int64_t> voice_segment_us;  // L, with a voice-over
  std::int64_t span_us = 0;                      // S
  std::int64_t gap_us = 0;                       // G; a freeze frame when >= kFreezeThresholdUs
};

// L = V unless 0 < V − D < 40 ms (then L = D); S = max(D, L); G = S − D.
ShotSpan shot_span(std::int64_t visual_us, std::optional<std::int64_t> voice_us);

// The time `span` after `at`, held at the largest time instead of running
// over: a broken clip header may claim any length, and the shots after it
// must still get times that never go back.
std::int64_t time_after(std::int64_t at, std::int64_t span);

}  // namespace quarnelle::jianying
