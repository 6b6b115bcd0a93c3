/*
 * Keeps one list record per served connection, so that a full host can end the oldest wait. A
 * connection's thread marks its waits through its Entry, while another thread may pick a victim;
 * one mutex guards both sides.
 */
#include "rpc/waiting_connections.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace quarnelle::rpc {

namespace {

// A failed query counts as no unread bytes, so such a connection stays a first-choice candidate.
bool has_unread_bytes(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}

}  // namespace

WaitingConnections::Entry::Entry(WaitingConnections& connections, int fd) : connections_(connections) {
  std::lock_guard lock(connections_.mutex_);
  state_ = connections_.states_.insert(connections_.states_.end(), State{.fd = fd});
}

// Erasing takes the mutex that let_go_longest_waiting() holds through its shutdown, so a
// descriptor is never shut down after its record is gone.
WaitingConnections::Entry::~Entry() {
  std::lock_guard lock(connections_.mutex_);
  connections_.states_.erase(state_);
}

void WaitingConnections::Entry::begin_wait() {
  std::lock_guard lock(connections_.mutex_);
  state_->waiting = true;
  state_->since = std::chrono::steady_clock::now();
}

bool WaitingConnections::Entry::end_wait() {
  std::lock_guard lock(connections_.mutex_);
  state_->waiting = false;
  return !state_->let_go;
}

bool WaitingConnections::let_go_longest_waiting() {
  std::lock_guard lock(mutex_);
  auto longest = states_.end();
  auto longest_idle = states_.end();
  for (auto state = states_.begin(); state != states_.end(); ++state) {
    if (!state->waiting || state->let_go) continue;
    if (longest == states_.end() || state->since < longest->since) longest = state;
    // With A waiting since second 1 with unread bytes and B since second 3 without, longest is A
    // but longest_idle is B, and B is chosen.
    if ((longest_idle == states_.end() || state->since < longest_idle->since) && !has_unread_bytes(state->fd))
      longest_idle = state;
  }
  const auto chosen = longest_idle != states_.end() ? longest_idle : longest;
  if (chosen == states_.end()) return false;
  chosen->let_go = true;
  // The socket stays open (its thread closes it): only its wait is ended.
  ::shutdown(chosen->fd, SHUT_RDWR);
  return true;
}

}  // namespace quarnelle::rpc
