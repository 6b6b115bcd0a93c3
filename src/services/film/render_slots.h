#pragma once
// How many renders (chapter and variant films, whose ffmpeg encodes take a
// core's worth of CPU and up to a few GiB of memory each) run at once: a
// fixed number of slots chosen from the machine, handed out in request
// order. A render without a slot waits, its film task "pending", and is told
// its place in the line whenever it moves up; too many encodes at once would
// leave the kernel to end some of them for want of memory.
//
// One set of slots per set-up, kept as a managed state of the application
// handle (`render_slots`); tests manage their own before the first render.
//
// Thread-safety: every member is safe from any thread; the lock is held only
// while the line is read or changed, never while a caller is told its place.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "core/app_handle.h"

namespace quarnelle {

// Memory one render may take at its peak (a cross-faded join decodes every
// segment at once).
inline constexpr std::uint64_t kRenderMemoryBudget = 3ull << 30;

// max(2, cores / 4), no more than one per kRenderMemoryBudget of memory, at
// least 1.
std::size_t render_limit_for(unsigned cores, std::uint64_t memory_bytes);
// The limit of this machine: the cores this process may run on and the
// physical memory.
std::size_t machine_render_limit();

class RenderSlots {
 public:
  explicit RenderSlots(std::size_t limit);
  RenderSlots(const RenderSlots&) = delete;
  RenderSlots& operator=(const RenderSlots&) = delete;

  std::size_t limit() const { return limit_; }

  // Takes a slot at once when one is free and nobody waits (none answered),
  // else puts `task_id` at the end of the line and answers its place (1:
  // next).
  std::optional<std::size_t> enqueue(std::int64_t task_id);
  // Waits until the enqueued `task_id` is first and a slot is free, and
  // takes it. `on_place` hears the place in the line when the wait begins
  // and each time it moves up. False, out of the line, as soon as `stop` is
  // requested or `cancel` (checked at least every 50 ms) reads true.
  bool wait_turn(std::int64_t task_id, std::stop_token stop, const std::function<void(std::size_t place)>& on_place,
                 const std::atomic<bool>* cancel = nullptr);
  // enqueue, then wait_turn when the render has to wait.
  bool acquire(std::int64_t task_id, std::stop_token stop, const std::function<void(std::size_t place)>& on_place,
               const std::atomic<bool>* cancel = nullptr);
  void release();
  // Takes an enqueued task out of the line without a slot.
  void leave(std::int64_t task_id);

  // The place in line of a waiting task; none when it does not wait.
  std::optional<std::size_t> place_of(std::int64_t task_id) const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<std::int64_t> waiting_;
  std::size_t running_ = 0;
};

// A held slot, given back when it goes.
class RenderSlot {
 public:
  RenderSlot() = default;
  explicit RenderSlot(RenderSlots& slots) : slots_(&slots) {}
  RenderSlot(RenderSlot&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
  RenderSlot& operator=(RenderSlot&& other) noexcept;
  ~RenderSlot() { reset(); }
  bool held() const { return slots_ != nullptr; }
  void reset();

 private:
  RenderSlots* slots_ = nullptr;
};

// The slots of the handle's set-up (made with machine_render_limit on first
// use).
RenderSlots& render_slots(AppHandle& handle);

// "排队中（第 {place} 位）：同时最多合成 {limit} 个，轮到时自动开始".
std::string queued_render_text(std::size_t place, std::size_t limit);

}  // namespace quarnelle
