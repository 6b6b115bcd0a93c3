#include "ferrowick/shell/event_hub.h"

#include <vector>

namespace ferrowick::shell {

void EventHub::emit(std::string_view name, const nlohmann::ordered_json& payload) {
  std::vector<Listener> matching;
  PageForwarder forwarder;
  {
    std::lock_guard guard(lock_);
    for (const auto& [id, entry] : listeners_) {
      if (entry.name == name) matching.push_back(entry.listener);
    }
    forwarder = forwarder_;
  }
  // Listeners run outside the lock so they may emit or listen themselves.
  for (const auto& listener : matching) listener(payload);
  if (forwarder) forwarder(std::string(name), payload);
}

std::uint64_t EventHub::listen(std::string name, Listener listener) {
  std::lock_guard guard(lock_);
  const auto id = next_id_++;
  listeners_.emplace(id, Entry{std::move(name), std::move(listener)});
  return id;
}

void EventHub::unlisten(std::uint64_t id) {
  std::lock_guard guard(lock_);
  listeners_.erase(id);
}

void EventHub::set_page_forwarder(PageForwarder forwarder) {
  std::lock_guard guard(lock_);
  forwarder_ = std::move(forwarder);
}

}  // namespace ferrowick::shell
