#include "brenlow/retry/circuit_breaker.h"

#include <algorithm>
#include <limits>

namespace quarnelle::brenlow {

CircuitBreaker::CircuitBreaker(Now now) : now_(std::move(now)) {}

bool CircuitBreaker::allow() {
  std::lock_guard guard(lock_);
  if (!open_until_) return true;
  if (now_() < *open_until_) return false;
  // Half-open: the count stays, so one more failure re-opens at once.
  open_until_.reset();
  return true;
}

void CircuitBreaker::record_success() {
  std::lock_guard guard(lock_);
  consecutive_failures_ = 0;
  open_until_.reset();
}

void CircuitBreaker::record_failure() {
  std::lock_guard guard(lock_);
  if (consecutive_failures_ < std::numeric_limits<std::uint32_t>::max()) ++consecutive_failures_;
  if (consecutive_failures_ >= open_threshold) open_until_ = now_() + open_period;
}

std::uint32_t CircuitBreaker::consecutive_failures() const {
  std::lock_guard guard(lock_);
  return consecutive_failures_;
}

CircuitBreaker& global_circuit_breaker() {
  static CircuitBreaker breaker;
  return breaker;
}

bool circuit_allow() { return global_circuit_breaker().allow(); }
void circuit_record_success() { global_circuit_breaker().record_success(); }
void circuit_record_failure() { global_circuit_breaker().record_failure(); }

quarnelle::AppError circuit_open_error() {
  return quarnelle::AppError::custom("AI 供应商连续多次失败，已暂时熔断（约 30 秒后自动恢复），请稍后再试");
}

std::uint64_t retry_backoff_ms(std::uint32_t attempt, std::optional<std::uint32_t> subsec_nanos) {
  std::uint64_t base = std::uint64_t{1000} << std::min<std::uint32_t>(attempt, 6);
  std::uint64_t jitter = subsec_nanos ? *subsec_nanos % base : 0;
  return base + jitter;
}

std::uint64_t retry_backoff_ms(std::uint32_t attempt) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::optional<std::uint32_t> nanos;
  if (since_epoch.count() >= 0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    nanos = static_cast<std::uint32_t>(ns % 1'000'000'000);
  }
  return retry_backoff_ms(attempt, nanos);
}

}  // namespace quarnelle::brenlow
