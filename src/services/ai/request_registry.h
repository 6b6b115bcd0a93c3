#pragma once
// The operations of the AI request registry (the data is `AppState::ai_requests`,
// core/ai_request_registry.h). AI commands that carry a request id chosen by
// the front end register it for the length of their run, so that
// `cancel_ai_request` can set their cancel flag. A cancel may arrive before
// its job registers: it is then remembered (for 300 seconds, at most 256 such
// early cancels) and the job gives up as it registers. Running entries are
// never pruned; they leave when their job ends.
//
// Thread-safety: every operation takes the registry's own lock for a few map
// operations only (never the database lock, never across a wait).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ai_request_registry.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

inline constexpr std::size_t kMaxRequestIdChars = 128;
inline constexpr std::chrono::seconds kCancelMarkerLifetime{300};
inline constexpr std::size_t kMaxCancelMarkers = 256;

// InvalidInput "request_id 须为 1–128 字符的非空字符串" unless the id is not blank
// and has at most 128 characters.
Status validate_request_id(std::string_view request_id);

// The registry locked, or Custom "取消登记表锁异常: {}" when a holder failed inside.
Result<PoisonableMutex::Guard> lock_request_registry(AiRequestRegistry& registry);

// Drops early cancels 300 seconds old or older, then the oldest of the rest
// beyond 256. The caller holds the lock.
void prune_request_registry(AiRequestRegistry& registry, Clock::time_point now);

// A job's registration: its id and cancel flag. Releasing it (on destruction,
// however the job ends) removes the entry if it still holds this flag.
class AiRequestGuard {
 public:
  AiRequestGuard(AiRequestRegistry& registry, std::string request_id, std::shared_ptr<std::atomic<bool>> flag);
  AiRequestGuard(AiRequestGuard&& other) noexcept;
  AiRequestGuard& operator=(AiRequestGuard&&) = delete;
  AiRequestGuard(const AiRequestGuard&) = delete;
  AiRequestGuard& operator=(const AiRequestGuard&) = delete;
  ~AiRequestGuard();

  const std::atomic<bool>* cancel_flag() const { return flag_.get(); }
  const std::string& request_id() const { return request_id_; }

 private:
  AiRequestRegistry* registry_;
  std::string request_id_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

// No id: no guard (the job cannot be cancelled). Otherwise the id is checked,
// the registry pruned, and: a running id fails InvalidInput
// "同一个 request_id 的调用已在进行"; an early cancel is consumed and fails
// Cancelled; else the id is registered as running with a fresh flag.
Result<std::optional<AiRequestGuard>> acquire_request_guard(AiRequestRegistry& registry, Clock& clock,
                                                            const std::optional<std::string>& request_id);

// Sets the flag of a running id, or remembers the cancel (renewing its
// instant); then prunes. Cancelling an unknown or finished id is no error.
Status cancel_ai_request(AppState& state, Clock& clock, const std::string& request_id);
// The same on a registry of its own (for tests of the registry).
Status cancel_registered_ai_request(AiRequestRegistry& registry, Clock& clock, std::string_view request_id);

// The UTF-16 length of the first `count` characters (2 for each at or above
// U+10000). `count` never exceeds the number of characters.
std::size_t count_utf16_units(std::u32string_view chars, std::size_t count);

}  // namespace quarnelle::ai
