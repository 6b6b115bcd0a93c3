/*
 * Handles the user's pause, cancel and install requests against the shared updater core. Each
 * takes the command lock first, so they run one at a time, and takes the inner lock only briefly
 * to read or change the state. Pause and cancel do not stop a running download themselves: they
 * store a value in its control flag, and the task acts on it later. Installation checks the
 * package again and reports its phase through the snapshot.
 */
#include "services/updater/controls.h"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "services/updater/installer.h"
#include "services/updater/signature.h"
#include "services/updater/updater_core.h"
#include "shared/logging.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

Snapshot pause_update_download(AppHandle& handle) {
  auto core = updater_kit_state(handle);
  if (!core) return Snapshot{};
  std::lock_guard command((*core)->command_lock);
  auto lock = lock_updater_inner(**core);
  if ((*core)->inner.snapshot.phase == UpdatePhase::Downloading) (*core)->inner.control->store(kControlPause);
  // The phase may still read "downloading" here, since the task moves it on only once it has seen
  // the flag.
  return (*core)->inner.snapshot;
}

Snapshot cancel_update_download(AppHandle& handle) {
  auto found = updater_kit_state(handle);
  if (!found) return Snapshot{};
  UpdaterCore& core = **found;
  std::lock_guard command(core.command_lock);
  UpdatePhase phase;
  {
    // The inner lock ends with this block; holding it while waiting for the download lock below
    // could block a task that still has to publish its final state.
    auto lock = lock_updater_inner(core);
    phase = core.inner.snapshot.phase;
    if (phase == UpdatePhase::Downloading) core.inner.control->store(kControlCancel);
  }
  if (phase == UpdatePhase::Paused || phase == UpdatePhase::Error) {
    if (auto cache_dir = updater_cache_dir(core.options)) {
      // Waits for a task that is still ending, so its files go too.
      std::lock_guard downloading(core.download_lock);
      prune_update_cache(*cache_dir, {});
    }
    // The reset runs even when the cache directory cannot be determined, so the user is not left
    // in "paused" or "error".
    update_state(handle, core, [](UpdaterInner& inner) { reset_to_available(inner.snapshot); });
  }
  return current_update_snapshot(handle);
}

namespace {

// Reads, checks and installs the package; the message of the first failure.
std::expected<void, std::string> run_install_job(const UpdaterCore& core, const fs::path& package,
                                                 const Release& release) {
  auto key = read_updater_pubkey(core.options.channel);
  if (!key) return std::unexpected(key.error());
  try {
    // The signature check and the installation use this one buffer, so a change to the file on
    // disk in between has no effect on what is installed.
    auto bytes = read_package_bytes(package);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto verified = verify_package_signature(*bytes, release.signature, *key); !verified)
      return std::unexpected(verified.error());
    auto target = install_target_path(core.options.install_target);
    if (!target) return std::unexpected("安装失败：" + target.error());
    if (auto installed = install_package(*bytes, *target); !installed)
      return std::unexpected("安装失败：" + installed.error());
    return {};
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("安装任务异常：{}", error.what()));
  }
}

}  // namespace

std::expected<void, std::string> install_update(AppHandle& handle) {
  auto found = updater_kit_state(handle);
  if (!found) return std::unexpected(found.error());
  UpdaterCore& core = **found;
  std::lock_guard command(core.command_lock);

  std::shared_ptr<const Release> release;
  fs::path package;
  {
    auto lock = lock_updater_inner(core);
    if (core.inner.snapshot.phase != UpdatePhase::Ready) return std::unexpected(std::string("更新包还没下载完成"));
    if (!core.inner.release || !core.inner.ready_package)
      return std::unexpected(std::string("找不到已下载的更新包，请重新检查更新"));
    // Copies are taken because the inner lock is released before the slow work; the shared pointer
    // keeps this release alive even if the core moves to another one.
    release = core.inner.release;
    package = *core.inner.ready_package;
  }
  update_state(handle, core, [](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Installing;
    inner.snapshot.error.reset();
  });

  auto installed = run_install_job(core, package, *release);
  if (!installed) {
    module_logger(kLogTarget)->warn("[updater] 安装失败：{}", installed.error());
    update_state(handle, core, [&](UpdaterInner& inner) {
      // The ready package stays recorded in the core, so going back to "ready" lets the user try
      // the installation again without a new download.
      inner.snapshot.phase = UpdatePhase::Ready;
      inner.snapshot.error = installed.error();
    });
    return std::unexpected(installed.error());
  }
  return {};
}

}  // namespace quarnelle::updater
