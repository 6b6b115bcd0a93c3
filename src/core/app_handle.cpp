#include "core/app_handle.h"

#include <map>
#include <mutex>

namespace quarnelle {
namespace {

// The shell's registry of managed values: which handle belongs to which
// state. Process-wide because the blocking command entry and outside tools are
// given only the state.
struct HandleRegistry {
  std::mutex mutex;
  std::map<const AppState*, std::shared_ptr<AppHandle>> handles;
};

HandleRegistry& handle_registry() {
  static HandleRegistry registry;
  return registry;
}

}  // namespace

std::shared_ptr<AppHandle> find_app_handle(const AppState& state) {
  auto& registry = handle_registry();
  std::lock_guard lock(registry.mutex);
  auto found = registry.handles.find(&state);
  return found == registry.handles.end() ? nullptr : found->second;
}

void register_app_handle(const AppState& state, std::shared_ptr<AppHandle> handle) {
  auto& registry = handle_registry();
  std::lock_guard lock(registry.mutex);
  registry.handles[&state] = std::move(handle);
}

void unregister_app_handle(const AppState& state) {
  auto& registry = handle_registry();
  std::lock_guard lock(registry.mutex);
  registry.handles.erase(&state);
}

}  // namespace quarnelle
