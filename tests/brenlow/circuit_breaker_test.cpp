// The circuit breaker with an injected clock, and the retry back-off ranges.
#include <gtest/gtest.h>

#include "brenlow/retry/circuit_breaker.h"

namespace {

using namespace quarnelle::brenlow;
using namespace std::chrono_literals;

// reader() hands out a callback that holds a pointer to this object, so the clock has to outlive
// the breaker and stay where it is. The tests below declare it before the breaker for that reason.
struct ManualClock {
  CircuitBreaker::Clock::time_point now{};
  CircuitBreaker::Now reader() {
    return [this] { return now; };
  }
};

TEST(CircuitBreaker, OpensAtTheFifthConsecutiveFailureForThirtySeconds) {
  ManualClock clock;
  CircuitBreaker breaker(clock.reader());
  for (int i = 0; i < 4; ++i) breaker.record_failure();
  EXPECT_TRUE(breaker.allow());
  breaker.record_failure();
  EXPECT_FALSE(breaker.allow());
  // The end of the pause is inclusive: 29 s after opening the circuit is still shut, and at
  // exactly 30 s a call passes.
  clock.now += 29s;
  EXPECT_FALSE(breaker.allow());
  clock.now += 1s;
  EXPECT_TRUE(breaker.allow());  // half-open
  // The count stayed at 5: one more failure re-opens at once, for 30 s from now.
  breaker.record_failure();
  EXPECT_FALSE(breaker.allow());
  clock.now += 29s;
  EXPECT_FALSE(breaker.allow());
  clock.now += 1s;
  EXPECT_TRUE(breaker.allow());
  breaker.record_success();
  EXPECT_EQ(breaker.consecutive_failures(), 0u);
  // Four failures stay below five only because the success reset the count.
  for (int i = 0; i < 4; ++i) breaker.record_failure();
  EXPECT_TRUE(breaker.allow());
}

TEST(CircuitBreaker, SuccessClosesAnOpenCircuit) {
  ManualClock clock;
  CircuitBreaker breaker(clock.reader());
  // The clock stands still here, so the success alone reopens the way.
  for (int i = 0; i < 7; ++i) breaker.record_failure();
  EXPECT_FALSE(breaker.allow());
  breaker.record_success();
  EXPECT_TRUE(breaker.allow());
}

TEST(CircuitBreaker, OpenErrorTextAndBackoffRanges) {
  EXPECT_EQ(circuit_open_error().text, "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试");
  EXPECT_EQ(retry_backoff_ms(0, 0), 1000u);
  EXPECT_EQ(retry_backoff_ms(0, 999'999'999), 1000u + 999'999'999u % 1000u);
  EXPECT_EQ(retry_backoff_ms(3, std::nullopt), 8000u);
  // The shift stops at 6, so the base is 1000 << 6 = 64000, and 70000 % 64000 adds 6000.
  EXPECT_EQ(retry_backoff_ms(40, 70'000), 64000u + 6000u);
  for (std::uint32_t attempt : {0u, 1u, 5u, 6u, 40u}) {
    std::uint64_t base = 1000u << std::min(attempt, 6u);
    auto delay = retry_backoff_ms(attempt);
    EXPECT_GE(delay, base);
    EXPECT_LT(delay, 2 * base);
  }
}

}  // namespace
