#include "services/ai/request_registry.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shared/unicode.h"

namespace quarnelle::ai {

Status validate_request_id(std::string_view request_id) {
  if (is_blank(request_id) || count_scalar_values(request_id) > kMaxRequestIdChars)
    return fail(AppError::invalid_input(
        fmt::format("request_id 须为 1–{} 字符的非空字符串", kMaxRequestIdChars)));
  return {};
}

Result<PoisonableMutex::Guard> lock_request_registry(AiRequestRegistry& registry) {
  auto guard = registry.mutex.lock();
  if (!guard) return fail(AppError::custom(fmt::format("取消登记表锁异常: {}", AppError::poisoned_lock().text)));
  return std::move(*guard);
}

void prune_request_registry(AiRequestRegistry& registry, Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, std::string>> markers;
  for (auto it = registry.entries.begin(); it != registry.entries.end();) {
    const auto* marker = std::get_if<CancelledAiRequest>(&it->second);
    if (marker == nullptr) {
      ++it;
      continue;
    }
    const auto age = now > marker->cancelled_at ? now - marker->cancelled_at : Clock::duration::zero();
    if (age >= kCancelMarkerLifetime) {
      it = registry.entries.erase(it);
    } else {
      markers.emplace_back(marker->cancelled_at, it->first);
      ++it;
    }
  }
  if (markers.size() <= kMaxCancelMarkers) return;
  std::stable_sort(markers.begin(), markers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i + kMaxCancelMarkers < markers.size(); ++i) registry.entries.erase(markers[i].second);
}

AiRequestGuard::AiRequestGuard(AiRequestRegistry& registry, std::string request_id,
                               std::shared_ptr<std::atomic<bool>> flag)
    : registry_(&registry), request_id_(std::move(request_id)), flag_(std::move(flag)) {}

AiRequestGuard::AiRequestGuard(AiRequestGuard&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      request_id_(std::move(other.request_id_)),
      flag_(std::move(other.flag_)) {}

AiRequestGuard::~AiRequestGuard() {
  if (registry_ == nullptr) return;
  auto lock = registry_->mutex.lock_ignoring_poison();
  auto it = registry_->entries.find(request_id_);
  if (it == registry_->entries.end()) return;
  const auto* running = std::get_if<RunningAiRequest>(&it->second);
  if (running != nullptr && running->cancel_flag == flag_) registry_->entries.erase(it);
}

Result<std::optional<AiRequestGuard>> acquire_request_guard(AiRequestRegistry& registry, Clock& clock,
                                                            const std::optional<std::string>& request_id) {
  if (!request_id) return std::optional<AiRequestGuard>{};
  QN_CHECK(validate_request_id(*request_id));
  QN_TRY(auto lock, lock_request_registry(registry));
  prune_request_registry(registry, clock.now());
  if (auto it = registry.entries.find(*request_id); it != registry.entries.end()) {
    if (std::holds_alternative<RunningAiRequest>(it->second))
      return fail(AppError::invalid_input("同一个 request_id 的调用已在进行"));
    registry.entries.erase(it);
    return fail(AppError::cancelled());
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  registry.entries.emplace(*request_id, RunningAiRequest{flag});
  return std::optional<AiRequestGuard>{std::in_place, registry, *request_id, std::move(flag)};
}

Status cancel_registered_ai_request(AiRequestRegistry& registry, Clock& clock, std::string_view request_id) {
  QN_CHECK(validate_request_id(request_id));
  QN_TRY(auto lock, lock_request_registry(registry));
  const auto now = clock.now();
  std::string id(request_id);
  auto it = registry.entries.find(id);
  if (it != registry.entries.end() && std::holds_alternative<RunningAiRequest>(it->second)) {
    std::get<RunningAiRequest>(it->second).cancel_flag->exchange(true);
  } else {
    registry.entries.insert_or_assign(std::move(id), CancelledAiRequest{now});
  }
  prune_request_registry(registry, now);
  return {};
}

Status cancel_ai_request(AppState& state, Clock& clock, const std::string& request_id) {
  return cancel_registered_ai_request(state.ai_requests, clock, request_id);
}

std::size_t count_utf16_units(std::u32string_view chars, std::size_t count) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < count && i < chars.size(); ++i) units += chars[i] >= 0x10000 ? 2 : 1;
  return units;
}

}  // namespace quarnelle::ai
