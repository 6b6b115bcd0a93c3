#pragma once
// AppInstance: what one set-up makes, owned together: the runtime, the shared
// state and the application handle. The set-up hands the state out as a
// shared_ptr<AppState> that shares ownership of the whole instance
// (share_state), and the state reaches the handle made with it through its
// instance (find_app_handle) — no process-wide table, so any number of
// set-ups may live side by side in one process.
//
// Lifetime: the last owner of the state destroys the instance. The runtime
// stops first (waits end, queued tasks still run and still see a live state
// and its handle, workers are joined), then the handle is released, then the
// state is destroyed. Background tasks therefore never keep the state alive;
// they may keep a shared_ptr<AppHandle>. Release the last owner from a thread
// that is not one of the runtime's workers.
//
// Thread-safety: immutable after construction; the accessors may be used
// from any thread.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "core/app_handle.h"
#include "core/state.h"
#include "core/window_access.h"
#include "database/connection.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "shared/events.h"
#include "shared/key_cipher.h"

namespace quarnelle {

struct AppInstanceOptions {
  std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  std::size_t initial_workers = 4;
  // The desktop shell's windows; null headless.
  std::shared_ptr<WindowAccess> windows;
};

class AppInstance {
 public:
  // Starts the runtime, then makes the state over `connection` and `cipher`
  // and the handle for `data_dir` and `events`.
  AppInstance(database::Connection connection, KeyCipher cipher, std::filesystem::path data_dir,
              std::shared_ptr<EventSink> events, AppInstanceOptions options);
  ~AppInstance();

  AppInstance(const AppInstance&) = delete;
  AppInstance& operator=(const AppInstance&) = delete;

  AppState& state() { return state_; }
  const std::shared_ptr<AppHandle>& handle() const { return handle_; }

 private:
  // Declared first, so destroyed last.
  AppState state_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<AppHandle> handle_;
};

// The state of `instance`, sharing ownership of the whole instance.
std::shared_ptr<AppState> share_state(const std::shared_ptr<AppInstance>& instance);

}  // namespace quarnelle
