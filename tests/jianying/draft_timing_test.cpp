// How long each shot of a JianYing draft lasts: the picture, the voice-over
// segment, the span and the tail a freeze frame fills.

#include "services/jianying/draft_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarnelle::jianying {
namespace {

TEST(JianyingShotSpan, AVoiceOverOutlastingThePictureByFortyMillisecondsOrMoreLeavesAFreezeGap) {
  struct Case {
    const char* what;
    std::int64_t visual;
    std::optional<std::int64_t> voice;
    std::optional<std::int64_t> voice_segment;
    std::int64_t span;
    std::int64_t gap;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no voice-over", 2500000, std::nullopt, std::nullopt, 2500000, 0},
           {"voice-over shorter than the clip", 4000000, 3000000, 3000000, 4000000, 0},
           {"voice-over as long as the clip", 3000000, 3000000, 3000000, 3000000, 0},
           {"longer by 10 ms: cut to the clip", 2990000, 3000000, 2990000, 2990000, 0},
           {"longer by 39.999 ms: cut to the clip", 2960001, 3000000, 2960001, 2960001, 0},
           {"longer by exactly 40 ms: a freeze frame", 2960000, 3000000, 3000000, 3000000, 40000},
           {"longer by 100 ms", 2900000, 3000000, 3000000, 3000000, 100000},
           {"the clip of 125125/30000 under 6.2 s", 4170000, 6200000, 6200000, 6200000, 2030000},
           {"the same clip under 4.19 s", 4170000, 4190000, 4170000, 4170000, 0},
       }) {
    const ShotSpan span = shot_span(c.visual, c.voice);
    EXPECT_EQ(span.visual_us, c.visual) << c.what;
    EXPECT_EQ(span.voice_segment_us, c.voice_segment) << c.what;
    EXPECT_EQ(span.span_us, c.span) << c.what;
    EXPECT_EQ(span.gap_us, c.gap) << c.what;
  }
}

TEST(JianyingShotSpan, StillsLastByShotTypeOrVoiceOverAndNothingIsShorterThanHalfASecond) {
  EXPECT_EQ(unmeasured_visual_us(std::nullopt, "远景"), 3500000);
  EXPECT_EQ(unmeasured_visual_us(std::nullopt, "全景"), 3500000);
  EXPECT_EQ(unmeasured_visual_us(std::nullopt, "特写"), 2500000);
  EXPECT_EQ(unmeasured_visual_us(std::nullopt, ""), 2500000);
  EXPECT_EQ(unmeasured_visual_us(6200000, "远景"), 6200000);  // the voice-over decides

  struct Probe {
    std::optional<double> seconds;
    std::int64_t voice_us;
  };
  for (const Probe& p : std::initializer_list<Probe>{
           {std::nullopt, 2500000},  // unreadable: 2.5 s
           {0.0, 2500000},           // no length at all reads as unreadable
           {std::numeric_limits<double>::quiet_NaN(), 2500000},
           {0.3, 500000},            // raised to half a second
           {2.99, 2990000},          // not 2989 ms through a rounding error
           {3.0004999, 3000000},     // cut, not rounded, to whole milliseconds
           {3.000999, 3000000},
           {125.125, 125125000},
       }) {
    EXPECT_EQ(voice_over_us(p.seconds), p.voice_us) << (p.seconds ? *p.seconds : -1.0);
  }
}

}  // namespace
}  // namespace quarnelle::jianying
