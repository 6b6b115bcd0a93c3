#pragma once
// The one way events leave the core. The desktop shell forwards them to the
// page's listeners; tests record them. Implementations must be thread-safe:
// jobs emit from worker threads.

#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

// Drops every event; for tools that start the core without listeners.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace quarnelle
