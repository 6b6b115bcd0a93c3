#include "rpc/hang_up_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

#include "shared/logging.h"

namespace quarnelle::rpc {

namespace {

// What a socket reports once its peer is gone. An invalid descriptor counts
// too, so that it is not polled again and again.
constexpr short kGone = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

HangUpWatch::Scope::Scope(HangUpWatch& watch, int fd)
    : watch_(watch), id_(0), flag_(std::make_shared<std::atomic<bool>>(false)) {
  id_ = watch_.add(fd, flag_);
}

HangUpWatch::Scope::~Scope() { watch_.remove(id_); }

HangUpWatch::~HangUpWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::uint64_t HangUpWatch::add(int fd, std::shared_ptr<std::atomic<bool>> flag) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_id_;
  watched_.emplace(id, Watched{fd, std::move(flag)});
  if (!thread_.joinable()) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
      // Without a thread the call runs as before, only a cancel does not
      // reach it.
      module_logger("quarnelle_lib::services::mcp_host")->warn("无法监视连接的断开: {}", std::strerror(errno));
      return id;
    }
    try {
      thread_ = std::thread([this] { poll_loop(); });
    } catch (const std::system_error& error) {
      module_logger("quarnelle_lib::services::mcp_host")->warn("无法监视连接的断开: {}", error.what());
      ::close(wake_fd_);
      wake_fd_ = -1;
    }
    return id;
  }
  wake();
  return id;
}

void HangUpWatch::remove(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    watched_.erase(id);
  }
  wake();
}

void HangUpWatch::wake() const {
  if (wake_fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter already wakes the poll.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof(one));
}

void HangUpWatch::poll_loop() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  for (;;) {
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    ids.clear();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (const auto& [id, watched] : watched_) {
        if (watched.flag->load()) continue;
        fds.push_back(pollfd{watched.fd, POLLRDHUP, 0});
        ids.push_back(id);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wake_fd_, &count, sizeof(count));
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & kGone) == 0) continue;
      // A watch that ended meanwhile may have had its descriptor reused.
      if (auto found = watched_.find(ids[i - 1]); found != watched_.end()) found->second.flag->store(true);
    }
  }
}

}  // namespace quarnelle::rpc
