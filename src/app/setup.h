#pragma once
// The set-up steps that need no window, in order: the data directory (created
// 0700) and its lock (one process per data directory), app.db
// opened and migrated, the start-up repairs of unfinished variant renders, the
// key file and its cipher, AppState with its application handle and runtime,
// the background tasks, and the updater's state (so the updater commands work
// headless too). The desktop set-up runs these same steps and then its
// window-bound ones (tray, window memory); tests and tools run only these.
//
// The returned AppState shares ownership of the whole set-up (its
// AppInstance, core/app_instance.h), and find_app_handle(state) gives the
// handle made with it. When its last owner lets go, the runtime stops (waits
// end, queued tasks run, workers are joined), then the handle is released and
// the state destroyed. Release it from a thread that is not one of the
// runtime's workers. Any number of set-ups may live at once, each with its
// own handle and data directory; the data directory's lock is released last.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "app/data_dir_lock.h"
#include "core/app_handle.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "services/media/video_poll_pacing.h"
#include "services/updater/updater_core.h"
#include "shared/app_error.h"
#include "shared/events.h"

namespace quarnelle {

struct SetupOptions {
  // Null: the real clock.
  std::shared_ptr<Clock> clock;
  // The desktop shell's windows; null headless.
  std::shared_ptr<WindowAccess> windows;
  std::size_t initial_workers = 4;
  // The updater's options; none: the program's own (built-in release channel,
  // real cache directory, the program file as install target). Tests point
  // the updater at a loopback release server through this.
  std::optional<updater::UpdaterOptions> updater;
  // How often video jobs ask their vendor; none: every 5 s, at most 180
  // times. Tests shorten the interval through this; the program never sets it.
  std::optional<VideoPollPacing> video_poll;
  // The data directory's lock when the caller already holds it (the desktop
  // program takes it before its window and web view touch the folder); the
  // set-up then keeps it instead of taking its own. Null: the set-up takes it.
  std::shared_ptr<DataDirLock> data_dir_lock;
};

// Fatal failures, returned as they are: the data directory not created (Io),
// its lock held by another process or set-up (Custom
// "数据目录正被另一个 Quarnelle 进程使用：{dir}"; nothing in the folder is touched), the database not opened or migrated, the key file unreadable (Io), of the
// wrong length ("主密钥文件损坏（长度非 32 字节）"), not created ("生成主密钥失败: {}"
// or Io), or a rejected key ("初始化加密器失败: {}"). Files written before a
// fatal failure stay.
Result<std::shared_ptr<AppState>> setup_headless(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<EventSink> events);
Result<std::shared_ptr<AppState>> setup_headless(const std::filesystem::path& data_dir,
                                                 std::shared_ptr<EventSink> events, SetupOptions options);

// The per-user data directory: $XDG_DATA_HOME/com.quarnelle.app when that is
// an absolute path, else $HOME/.local/share/com.quarnelle.app. Custom error
// when neither is usable.
Result<std::filesystem::path> default_data_dir();

}  // namespace quarnelle
