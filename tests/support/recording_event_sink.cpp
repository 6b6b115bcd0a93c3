#include "support/recording_event_sink.h"

#include <algorithm>

namespace quarnelle::testing {

void RecordingEventSink::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
  }
  emitted_.notify_all();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<nlohmann::ordered_json> RecordingEventSink::payloads(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& event : events_) {
    if (event.name == name) out.push_back(event.payload);
  }
  return out;
}

std::size_t RecordingEventSink::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.name == name; }));
}

bool RecordingEventSink::wait_for(std::string_view name, std::size_t wanted,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return emitted_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) {
             return e.name == name;
           })) >= wanted;
  });
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace quarnelle::testing
