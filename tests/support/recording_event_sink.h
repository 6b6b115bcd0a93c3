#pragma once
// An EventSink that keeps every event, for tests that check what the core
// emitted. Thread-safe: jobs emit from worker threads while the test reads.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/events.h"

namespace quarnelle::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

  // Every event so far, in emission order.
  std::vector<RecordedEvent> events() const;
  // The payloads of the events called `name`, in emission order.
  std::vector<nlohmann::ordered_json> payloads(std::string_view name) const;
  std::size_t count(std::string_view name) const;

  // Blocks until `count` events called `name` have been emitted. The time-out
  // only keeps a broken test from hanging; it is not part of any check.
  bool wait_for(std::string_view name, std::size_t count,
                std::chrono::milliseconds timeout = std::chrono::minutes(2)) const;

  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable emitted_;
  std::vector<RecordedEvent> events_;
};

}  // namespace quarnelle::testing
