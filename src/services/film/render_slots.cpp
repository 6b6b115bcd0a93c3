#include "services/film/render_slots.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

namespace quarnelle {

std::size_t render_limit_for(unsigned cores, std::uint64_t memory_bytes) {
  const std::size_t by_cores = std::max<std::size_t>(2, cores / 4);
  const std::size_t by_memory = static_cast<std::size_t>(memory_bytes / kRenderMemoryBudget);
  return std::max<std::size_t>(1, std::min(by_cores, by_memory));
}

std::size_t machine_render_limit() {
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = std::max(1, CPU_COUNT(&allowed));
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // Unknown memory bounds nothing but the cores.
  const std::uint64_t memory = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * page_size : ~0ull;
  return render_limit_for(cores, memory);
}

RenderSlots::RenderSlots(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}

std::optional<std::size_t> RenderSlots::enqueue(std::int64_t task_id) {
  std::lock_guard lock(mutex_);
  if (waiting_.empty() && running_ < limit_) {
    ++running_;
    return std::nullopt;
  }
  waiting_.push_back(task_id);
  return waiting_.size();
}

bool RenderSlots::wait_turn(std::int64_t task_id, std::stop_token stop,
                            const std::function<void(std::size_t)>& on_place, const std::atomic<bool>* cancel) {
  std::unique_lock lock(mutex_);
  const auto place = [&] {
    return static_cast<std::size_t>(std::find(waiting_.begin(), waiting_.end(), task_id) - waiting_.begin()) + 1;
  };
  const auto given_up = [&] { return stop.stop_requested() || (cancel != nullptr && cancel->load()); };
  std::size_t told = 0;
  while (true) {
    const std::size_t now = place();
    if (now > waiting_.size()) return false;  // never enqueued
    if (now == 1 && running_ < limit_) {
      waiting_.pop_front();
      ++running_;
      // Everyone behind moved up.
      changed_.notify_all();
      return true;
    }
    if (given_up()) {
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(now - 1));
      changed_.notify_all();
      return false;
    }
    if (now != told) {
      told = now;
      lock.unlock();
      if (on_place) on_place(now);
      lock.lock();
      continue;
    }
    const auto moved = [&] { return place() != told || (told == 1 && running_ < limit_) || given_up(); };
    if (cancel != nullptr) {
      changed_.wait_for(lock, stop, std::chrono::milliseconds(50), moved);
    } else {
      changed_.wait(lock, stop, moved);
    }
  }
}

bool RenderSlots::acquire(std::int64_t task_id, std::stop_token stop, const std::function<void(std::size_t)>& on_place,
                          const std::atomic<bool>* cancel) {
  if (!enqueue(task_id)) return true;
  return wait_turn(task_id, std::move(stop), on_place, cancel);
}

void RenderSlots::release() {
  {
    std::lock_guard lock(mutex_);
    if (running_ > 0) --running_;
  }
  changed_.notify_all();
}

void RenderSlots::leave(std::int64_t task_id) {
  {
    std::lock_guard lock(mutex_);
    const auto found = std::find(waiting_.begin(), waiting_.end(), task_id);
    if (found != waiting_.end()) waiting_.erase(found);
  }
  changed_.notify_all();
}

std::optional<std::size_t> RenderSlots::place_of(std::int64_t task_id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find(waiting_.begin(), waiting_.end(), task_id);
  if (found == waiting_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - waiting_.begin()) + 1;
}

RenderSlot& RenderSlot::operator=(RenderSlot&& other) noexcept {
  if (this != &other) {
    reset();
    slots_ = other.slots_;
    other.slots_ = nullptr;
  }
  return *this;
}

void RenderSlot::reset() {
  if (slots_ != nullptr) slots_->release();
  slots_ = nullptr;
}

RenderSlots& render_slots(AppHandle& handle) {
  if (auto existing = handle.try_state<RenderSlots>()) return *existing;
  handle.manage(std::make_shared<RenderSlots>(machine_render_limit()));
  return *handle.try_state<RenderSlots>();
}

std::string queued_render_text(std::size_t place, std::size_t limit) {
  return fmt::format("排队中（第 {} 位）：同时最多合成 {} 个，轮到时自动开始", place, limit);
}

}  // namespace quarnelle
