#pragma once
// Events from the back end: delivered to back-end listeners (on the emitting
// thread) and forwarded to the page's listeners (on the main thread).
// Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/events.h"

namespace ferrowick::shell {

class EventHub final : public quarnelle::EventSink {
 public:
  using Listener = std::function<void(const nlohmann::ordered_json& payload)>;
  using PageForwarder = std::function<void(std::string name, nlohmann::ordered_json payload)>;

  void emit(std::string_view name, const nlohmann::ordered_json& payload) override;

  // Back-end listener for one event name; answers an id for `unlisten`.
  std::uint64_t listen(std::string name, Listener listener);
  void unlisten(std::uint64_t id);

  // Set once by the shell; until then events reach back-end listeners only.
  void set_page_forwarder(PageForwarder forwarder);

 private:
  struct Entry {
    std::string name;
    Listener listener;
  };
  std::mutex lock_;
  std::map<std::uint64_t, Entry> listeners_;
  std::uint64_t next_id_ = 1;
  PageForwarder forwarder_;
};

}  // namespace ferrowick::shell
