#pragma once
// The cancel registry of long media jobs: a map from key text ("img:12",
// "vid-batch:3", ...) to a shared atomic flag. A job registers its key when it
// starts and reads the flag between steps; a cancel command sets the flag
// under the same key. Entries are never removed; registering a key again
// replaces its flag with a fresh one (a job that still holds the old flag
// keeps it, set or not).
//
// A poisoned registry lock never fails a caller: registration returns an
// unstored flag, cancels do nothing, look-ups read false.
//
// Thread-safety: all members may be called from any thread. The lock is held
// only for one map operation; flags are read and set without it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/poisonable_mutex.h"

namespace quarnelle {

// Shared between the registry and every job that holds it; false = go on.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class CancelRegistry {
 public:
  CancelRegistry() = default;
  CancelRegistry(const CancelRegistry&) = delete;
  CancelRegistry& operator=(const CancelRegistry&) = delete;

  // A fresh cleared flag, stored under `key` in place of any earlier one.
  CancelFlag register_cancel_flag(std::string_view key);
  // Sets the flag under `key`, storing a fresh set flag when there is none.
  void request_cancel(std::string_view key);
  // The flag under `key`; false when absent.
  bool is_cancel_requested(std::string_view key);

  // For tests of the poisoned-lock behaviour.
  void poison_lock_for_testing() { mutex_.poison(); }

 private:
  PoisonableMutex mutex_;
  std::unordered_map<std::string, CancelFlag> flags_;
};

// Keys of the media jobs.
std::string shot_image_cancel_key(std::int64_t shot_id);       // "img:{}"
std::string chapter_images_cancel_key(std::int64_t chapter_id);  // "img-batch:{}"
std::string shot_video_cancel_key(std::int64_t shot_id);       // "vid:{}"
std::string chapter_videos_cancel_key(std::int64_t chapter_id);  // "vid-batch:{}"
std::string chapter_audios_cancel_key(std::int64_t chapter_id);  // "aud-batch:{}"

// Poll interval of `wait_until_cancelled`.
inline constexpr std::chrono::milliseconds kCancelPollInterval{200};

// Blocks until `flag` is set (answers true) or `stop` is requested (answers
// false), reading the flag every `poll` interval. Used to race a cancel
// against a running vendor request.
bool wait_until_cancelled(const CancelFlag& flag, std::stop_token stop,
                          std::chrono::milliseconds poll = kCancelPollInterval);

}  // namespace quarnelle
