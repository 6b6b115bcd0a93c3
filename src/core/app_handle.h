#pragma once
// AppHandle: the application handle that commands, RPC tools and background
// jobs take from their call when they emit events, start background tasks or
// need the data directory. It is not part of AppState (a command that needs it
// names it as a parameter of its own).
//
// One handle exists per set-up, owned with its AppState and runtime by the
// set-up's AppInstance (core/app_instance.h), so that the blocking command
// entry (invoke_command) and tools that hold only the state can find it with
// find_app_handle. The desktop set-up gives it window access; the headless
// set-up does not.
//
// Lifetime: a handle is usable while the set-up that made it lives (its
// runtime is owned by that set-up). Background tasks may keep a
// shared_ptr<AppHandle>; they must never keep a shared_ptr<AppState>, since
// the last owner of the state stops the runtime and joins its workers.
//
// Managed states: like the shell's state registry, a handle keeps at most one
// value per type for subsystems that need state of their own beside the
// handle (the updater). The first value registered for a type stays.
//
// Thread-safety: immutable after construction apart from the managed states,
// which sit behind their own lock; every member may be used from any thread
// (EventSink implementations are thread-safe).

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "core/window_access.h"
#include "runtime/runtime.h"
#include "shared/events.h"

namespace quarnelle {

struct AppState;

class AppHandle {
 public:
  AppHandle(std::filesystem::path data_dir, std::shared_ptr<EventSink> events, Runtime& runtime,
            std::shared_ptr<WindowAccess> windows = nullptr)
      : data_dir_(std::move(data_dir)),
        events_(events ? std::move(events) : std::make_shared<NullEventSink>()),
        runtime_(&runtime),
        windows_(std::move(windows)) {}

  // The per-user data directory (app.db, master.key, media folders).
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Sends an event to every listener of the front end.
  void emit(std::string_view name, const nlohmann::ordered_json& payload) const {
    events_->emit(name, payload);
  }
  EventSink& events() const { return *events_; }

  // The runtime on which asynchronous commands and background jobs run.
  Runtime& runtime() const { return *runtime_; }

  // The shell's windows; null in a headless set-up.
  WindowAccess* windows() const { return windows_.get(); }

  // Registers `value` as the managed state of type T. False, and `value` is
  // dropped, when a state of that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(managed_mutex_);
    return managed_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // The managed state of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(managed_mutex_);
    auto found = managed_.find(std::type_index(typeid(T)));
    return found == managed_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<EventSink> events_;
  Runtime* runtime_;
  std::shared_ptr<WindowAccess> windows_;
  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;
};

// The handle made with `state` by its set-up, or null for a state made on its
// own (tests and benches of single services). Commands never call this: they
// take the handle from their call.
std::shared_ptr<AppHandle> find_app_handle(const AppState& state);

}  // namespace quarnelle
