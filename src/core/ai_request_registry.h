#pragma once
// The registry of running AI requests that `cancel_ai_request` reaches (the
// `ai_requests` member of AppState). An id is running (its job holds the
// shared flag) or cancelled-at (a cancel arrived before the job registered).
// Only the data lives here so far; the registration, cancel and pruning
// operations belong with the AI writing services.
//
// Thread-safety: guard `entries` with `mutex` (its own lock, never the
// database lock).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

#include "shared/poisonable_mutex.h"

namespace quarnelle::ai {

struct RunningAiRequest {
  std::shared_ptr<std::atomic<bool>> cancel_flag;
};

struct CancelledAiRequest {
  std::chrono::steady_clock::time_point cancelled_at;
};

using AiRequestEntry = std::variant<RunningAiRequest, CancelledAiRequest>;

struct AiRequestRegistry {
  AiRequestRegistry() = default;
  AiRequestRegistry(const AiRequestRegistry&) = delete;
  AiRequestRegistry& operator=(const AiRequestRegistry&) = delete;

  PoisonableMutex mutex;
  std::unordered_map<std::string, AiRequestEntry> entries;
};

}  // namespace quarnelle::ai
