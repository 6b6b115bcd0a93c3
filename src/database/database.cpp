/*
 * Records who holds and who awaits the database lock, so another thread can observe it without
 * taking it. take_lock lists the caller before it blocks and unlists it afterwards, poisoned or
 * not. A HolderMark then publishes the holder until just before release.
 */
#include "database/database.h"

#include <unistd.h>

#include <algorithm>

namespace quarnelle::database {
namespace {

pid_t this_thread_id() {
  thread_local const pid_t id = ::gettid();
  return id;
}

}  // namespace

std::optional<PoisonableMutex::Guard> Database::take_lock() {
  const pid_t self = this_thread_id();
  {
    const std::lock_guard noting(waiters_mutex_);
    waiters_.push_back(self);
  }
  auto guard = mutex_.lock();
  {
    const std::lock_guard noting(waiters_mutex_);
    // Order carries no meaning, so the last entry fills the gap.
    if (auto entry = std::ranges::find(waiters_, self); entry != waiters_.end()) {
      *entry = waiters_.back();
      waiters_.pop_back();
    }
  }
  return guard;
}

bool Database::is_waiting(pid_t tid) const {
  if (tid <= 0) return false;
  const std::lock_guard noting(waiters_mutex_);
  return std::ranges::find(waiters_, tid) != waiters_.end();
}

std::vector<pid_t> Database::waiting_threads() const {
  const std::lock_guard noting(waiters_mutex_);
  return waiters_;
}

Database::HolderMark::HolderMark(Database& owner) : owner_(&owner) {
  owner.holder_.store(this_thread_id());
  // Never reset, so a retake by the same thread still shows.
  owner.turns_.fetch_add(1);
}

Database::HolderMark::~HolderMark() {
  if (owner_ != nullptr) owner_->holder_.store(0);
}

}  // namespace quarnelle::database
