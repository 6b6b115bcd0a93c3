#pragma once
// One process-wide circuit breaker for chat attempts and the retry delay.
//
// Callers that retry ask `circuit_allow` before an attempt and report each
// outcome with `circuit_record_success` / `circuit_record_failure`. The 5th
// consecutive failure opens the circuit for 30 s (counted from the failure that
// opened or re-opened it); after that period one attempt is let through
// (half-open) and its failure re-opens the circuit at once. Every operation
// takes the breaker's own lock for a few instructions; a thread that fails
// while holding it does not disable the breaker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "shared/app_error.h"

namespace quarnelle::brenlow {

class CircuitBreaker {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::uint32_t open_threshold = 5;
  static constexpr std::chrono::seconds open_period{30};

  // `now` reads the monotonic clock; tests inject their own.
  explicit CircuitBreaker(Now now = [] { return Clock::now(); });

  bool allow();
  void record_success();
  void record_failure();

  std::uint32_t consecutive_failures() const;

 private:
  Now now_;
  mutable std::mutex lock_;
  std::uint32_t consecutive_failures_ = 0;
  std::optional<Clock::time_point> open_until_;
};

// The process-wide breaker, closed at start.
CircuitBreaker& global_circuit_breaker();

bool circuit_allow();
void circuit_record_success();
void circuit_record_failure();
// Custom "AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试".
quarnelle::AppError circuit_open_error();

// Delay before the next attempt after failed attempt `attempt` (from 0), in ms:
// base 1000·2^min(n,6) plus a jitter below base taken from the sub-second
// nanoseconds of the wall clock; so in [base, 2·base).
std::uint64_t retry_backoff_ms(std::uint32_t attempt);
// The same with the sub-second nanoseconds given (none: clock before the epoch).
std::uint64_t retry_backoff_ms(std::uint32_t attempt, std::optional<std::uint32_t> subsec_nanos);

}  // namespace quarnelle::brenlow
