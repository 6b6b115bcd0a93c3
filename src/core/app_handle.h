#pragma once
// AppHandle: the application handle that commands, RPC tools and background
// jobs take from their call when they emit events, start background tasks or
// need the data directory. It is not part of AppState (a command that needs it
// names it as a parameter of its own).
//
// One handle exists per set-up; it is registered beside its AppState so that
// the blocking command entry (invoke_command) and tools that hold only the
// state can find it. The desktop set-up gives it window access; the headless
// set-up does not.
//
// Lifetime: a handle is usable while the set-up that made it lives (its
// runtime is owned by that set-up). Background tasks may keep a
// shared_ptr<AppHandle>; they must never keep a shared_ptr<AppState>, since
// the last owner of the state stops the runtime and joins its workers.
//
// Thread-safety: immutable after construction; every member may be used from
// any thread (EventSink implementations are thread-safe).

#include <filesystem>
#include <memory>
#include <string_view>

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

 private:
  std::filesystem::path data_dir_;
  std::shared_ptr<EventSink> events_;
  Runtime* runtime_;
  std::shared_ptr<WindowAccess> windows_;
};

// The handle registered for `state` at set-up, or null when none is.
std::shared_ptr<AppHandle> find_app_handle(const AppState& state);

// Used by the set-ups: registers `handle` for `state`, replacing any earlier
// one, and removes it again when the set-up ends.
void register_app_handle(const AppState& state, std::shared_ptr<AppHandle> handle);
void unregister_app_handle(const AppState& state);

}  // namespace quarnelle
