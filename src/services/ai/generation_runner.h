#pragma once
// The generation runner: one non-streamed chat request made robust. It adds
// what a single `chat_complete` lacks: a bounded number of attempts, back-off
// between them, the process-wide circuit breaker, cancellation by a flag and
// a callback after every attempt (through which a task records usage).
//
// Retryable failures are Provider errors of the classes Network, Timeout,
// RateLimited and ServerError; they count as circuit failures. Every other
// failure ends the run at once and is not counted. An open circuit ends the
// run before its attempt with `circuit_open_error`, without calling back.
//
// Cancellation: the flag is read before each attempt, after each attempt, at
// least every 50 ms of a back-off wait and every 100 ms of a request on the
// wire, which is then given up (its connection closed, so the vendor stops
// working for it). A cancelled run answers none.
//
// Thread-safety: any number of runs may proceed at once; they share only the
// circuit breaker. The flag is only read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/protocol/chat.h"
#include "runtime/clock.h"
#include "services/ai/chat_messages.h"
#include "shared/app_error.h"

namespace quarnelle::ai {

// Called after every attempt with the messages sent, the attempt's outcome and
// the attempt index (from 0). It cannot stop the run.
using AttemptCallback =
    std::function<void(const ChatMessages& messages, const Result<std::string>& outcome, std::uint32_t attempt)>;

// A callback that does nothing, for tasks that record no usage.
const AttemptCallback& ignore_attempts();

// The caller's cancel flag (owned by its registry entry), or null.
using CancelFlagView = const std::atomic<bool>*;

// The flag as a request's abort check: none for no flag.
brenlow::AbortCheck abort_check_of(CancelFlagView cancel);

// Every caller of this system runs two attempts (one retry).
inline constexpr std::uint32_t kGenerationAttempts = 2;

struct GenerationSettings {
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
};

// Answers the text exactly as `chat_complete` gave it, none when cancelled, or
// the last error. `attempts` 0 counts as 1. Waits run on `clock`.
Result<std::optional<std::string>> run_generation_task(Clock& clock, GenerationSettings settings,
                                                       const brenlow::ChatProviderConfig& config,
                                                       const ChatMessages& messages, const AttemptCallback& on_attempt,
                                                       CancelFlagView cancel, std::uint32_t attempts);

// True for Provider errors of the classes that are tried again.
bool is_retryable_error(const AppError& error);

}  // namespace quarnelle::ai
