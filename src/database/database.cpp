#include "database/database.h"

#include <unistd.h>

namespace quarnelle::database {
namespace {

pid_t this_thread_id() {
  thread_local const pid_t id = ::gettid();
  return id;
}

}  // namespace

std::optional<PoisonableMutex::Guard> Database::take_lock() {
  const pid_t self = this_thread_id();
  std::atomic<pid_t>* noted = nullptr;
  for (auto& slot : waiters_) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, self)) {
      noted = &slot;
      break;
    }
  }
  auto guard = mutex_.lock();
  if (noted != nullptr) noted->store(0);
  return guard;
}

bool Database::is_waiting(pid_t tid) const {
  if (tid <= 0) return false;
  for (const auto& slot : waiters_) {
    if (slot.load() == tid) return true;
  }
  return false;
}

Database::HolderMark::HolderMark(Database& owner) : owner_(&owner) {
  owner.holder_.store(this_thread_id());
  owner.turns_.fetch_add(1);
}

Database::HolderMark::~HolderMark() {
  if (owner_ != nullptr) owner_->holder_.store(0);
}

}  // namespace quarnelle::database
