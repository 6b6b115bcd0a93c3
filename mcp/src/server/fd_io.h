#pragma once
// Line-based input and output on raw file descriptors (the stdio transport:
// one JSON-RPC message per line).

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarnelle::mcp {

// Writes all of `bytes`; false with errno set when the descriptor fails
// (EPIPE when the reader has gone, since SIGPIPE is ignored).
bool write_all(int fd, std::string_view bytes);

// The single writer of the output: each message goes out whole, as one line,
// even when several threads answer at once.
class MessageWriter {
 public:
  explicit MessageWriter(int fd) : fd_(fd) {}
  // False once the output has failed; later writes are dropped.
  bool write_line(std::string_view message);
  bool broken() const;
  // The system's description of the failure that broke the output.
  std::string failure() const;

 private:
  mutable std::mutex mutex_;
  int fd_;
  bool broken_ = false;
  std::string failure_;
};

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its line break (and without a trailing "\r");
  // nullopt at the end of input or on a read error.
  std::optional<std::string> next_line();
  // The system's description of a read error, empty after a plain end.
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
  std::string failure_;
};

}  // namespace quarnelle::mcp
