#pragma once
// Records the messages that one module logger writes while the object lives
// (the logger keeps writing to its usual sink too).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "shared/logging.h"

namespace quarnelle::testing {

class LogCapture {
 public:
  explicit LogCapture(std::string_view logger_target, std::size_t capacity = 4096)
      : logger_(module_logger(logger_target)),
        sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(capacity)) {
    logger_->sinks().push_back(sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }

  // The message texts, oldest first.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& message : sink_->last_raw()) {
      out.emplace_back(message.payload.data(), message.payload.size());
    }
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace quarnelle::testing
