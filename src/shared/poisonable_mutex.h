#pragma once
// A mutex that remembers when a holder left it by an exception.
//
// The shared state's locks report a holder that failed while inside as a
// "poisoned" lock: later users get an error (or, for the cancel registry, a
// no-op) instead of touching data that may be half-changed. std::mutex has no
// such notion, so the guard below marks the mutex poisoned when it is released
// during stack unwinding. A poisoned mutex stays poisoned for the process.
//
// Thread-safety: all members may be called from any thread.

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quarnelle {

class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& owner) : owner_(&owner), exceptions_at_entry_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    int exceptions_at_entry_;
  };

  PoisonableMutex() = default;
  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Blocks until the mutex is free; answers no guard (and holds nothing) when
  // an earlier holder left it poisoned.
  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  // The same, giving up after `wait` (none: the mutex is still held, or it
  // is poisoned), for the end of the process, which must not wait for ever on
  // a holder that is stuck.
  template <class Rep, class Period>
  std::optional<Guard> lock_within(std::chrono::duration<Rep, Period> wait) {
    if (!mutex_.try_lock_for(wait)) return std::nullopt;
    if (poisoned_.load(std::memory_order_acquire)) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

  // Blocks until the mutex is free and takes it whether or not it is
  // poisoned, for clean-up that must run in any case (a job releasing its own
  // registry entry).
  Guard lock_ignoring_poison() {
    mutex_.lock();
    return Guard(*this);
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

  // Marks the mutex poisoned as a failed holder would (for tests of the
  // poisoned-lock paths).
  void poison() { poisoned_.store(true, std::memory_order_release); }

 private:
  std::timed_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace quarnelle
