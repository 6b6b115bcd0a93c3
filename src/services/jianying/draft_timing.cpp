#include "services/jianying/draft_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/ffmpeg/media_probes.h"

namespace quarnelle::jianying {

std::optional<std::int64_t> whole_ms_us(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 9.0e9) return std::nullopt;
  // The probe's seconds come from whole microseconds; going back to them first
  // keeps 2.99 s from reading as 2989 ms.
  const auto us = std::llround(seconds * 1e6);
  return us / 1000 * 1000;
}

std::int64_t voice_over_us(std::optional<double> probed_seconds) {
  const auto measured = probed_seconds ? whole_ms_us(*probed_seconds) : std::nullopt;
  if (!measured) return kUnreadableVoiceUs;
  return std::max(*measured, kMinSegmentUs);
}

std::int64_t unmeasured_visual_us(std::optional<std::int64_t> voice_us, std::string_view shot_type) {
  if (voice_us) return std::max(*voice_us, kMinSegmentUs);
  const auto still_us = static_cast<std::int64_t>(std::llround(default_still_secs(shot_type) * 1e6));
  return std::max(still_us, kMinSegmentUs);
}

ShotSpan shot_span(std::int64_t visual_us, std::optional<std::int64_t> voice_us) {
  ShotSpan span{visual_us, std::nullopt, visual_us, 0};
  if (voice_us) {
    const std::int64_t overrun = *voice_us - visual_us;
    const std::int64_t segment = overrun > 0 && overrun < kFreezeThresholdUs ? visual_us : *voice_us;
    span.voice_segment_us = segment;
    span.span_us = std::max(visual_us, segment);
  }
  span.gap_us = span.span_us - visual_us;
  return span;
}

std::int64_t time_after(std::int64_t at, std::int64_t span) {
  std::int64_t sum = 0;
  return __builtin_add_overflow(at, span, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

}  // namespace quarnelle::jianying
