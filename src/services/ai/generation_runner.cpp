#include "services/ai/generation_runner.h"

#include <chrono>

#include "brenlow/protocol/provider_errors.h"
#include "brenlow/retry/circuit_breaker.h"
#include "shared/logging.h"

namespace quarnelle::ai {
namespace {

bool is_set(CancelFlagView cancel) { return cancel != nullptr && cancel->load(); }

// Sleeps `delay` on `clock`; false when the flag was set before it ended.
bool wait_out(Clock& clock, std::chrono::milliseconds delay, CancelFlagView cancel) {
  const auto deadline = clock.now() + delay;
  if (cancel == nullptr) {
    clock.sleep_until(deadline, [] { return false; });
    return true;
  }
  // The clock asks the flag at least every Clock::kPollInterval (20 ms).
  clock.sleep_until(deadline, [cancel] { return cancel->load(); });
  return !cancel->load();
}

}  // namespace

const AttemptCallback& ignore_attempts() {
  static const AttemptCallback nothing = [](const ChatMessages&, const Result<std::string>&, std::uint32_t) {};
  return nothing;
}

brenlow::AbortCheck abort_check_of(CancelFlagView cancel) {
  if (cancel == nullptr) return {};
  return [cancel] { return cancel->load(); };
}

bool is_retryable_error(const AppError& error) { return brenlow::is_retryable_provider_error(error); }

Result<std::optional<std::string>> run_generation_task(Clock& clock, GenerationSettings settings,
                                                       const brenlow::ChatProviderConfig& config,
                                                       const ChatMessages& messages, const AttemptCallback& on_attempt,
                                                       CancelFlagView cancel, std::uint32_t attempts) {
  if (attempts == 0) attempts = 1;
  for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
    if (is_set(cancel)) return std::optional<std::string>{};
    if (!brenlow::circuit_allow()) return fail(brenlow::circuit_open_error());
    // A cancel drops the request on the wire: the vendor sees it end.
    Result<std::string> result =
        brenlow::chat_complete(config, messages, settings.temperature, settings.max_tokens, abort_check_of(cancel));
    on_attempt(messages, result, attempt);
    const bool retryable = !result && is_retryable_error(result.error());
    if (is_set(cancel)) {
      if (result) brenlow::circuit_record_success();
      else if (retryable) brenlow::circuit_record_failure();
      return std::optional<std::string>{};
    }
    if (result) {
      brenlow::circuit_record_success();
      return std::optional<std::string>{std::move(*result)};
    }
    if (!retryable) return fail(std::move(result).error());
    brenlow::circuit_record_failure();
    if (attempt + 1 >= attempts) return fail(std::move(result).error());
    const std::uint64_t delay = brenlow::retry_backoff_ms(attempt);
    module_logger("quarnelle_lib::services::ai")
        ->warn("整章生成第 {} 次失败（{}），{}ms 后重试", attempt + 1, display_app_error(result.error()), delay);
    if (!wait_out(clock, std::chrono::milliseconds(delay), cancel)) return std::optional<std::string>{};
  }
  return std::optional<std::string>{};  // not reached: the last attempt returns above
}

}  // namespace quarnelle::ai
