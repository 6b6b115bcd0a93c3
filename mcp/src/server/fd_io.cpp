#include "server/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnelle::mcp {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool MessageWriter::write_line(std::string_view message) {
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (broken_) return false;
  if (!write_all(fd_, line)) {
    broken_ = true;
    failure_ = std::strerror(errno);
    return false;
  }
  return true;
}

bool MessageWriter::broken() const {
  std::lock_guard lock(mutex_);
  return broken_;
}

std::string MessageWriter::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<std::string> LineReader::next_line() {
  for (;;) {
    const auto newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      scanned_ = 0;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    scanned_ = buffer_.size();
    if (ended_) {
      if (buffer_.empty()) return std::nullopt;
      // A last message without its line break still counts.
      std::string line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return line;
    }
    char chunk[65536];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure_ = std::strerror(errno);
    if (got <= 0) {
      ended_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace quarnelle::mcp
