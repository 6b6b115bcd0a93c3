/*
 * Carries the write path for the updater's shared snapshot: callers fetch the one registered core
 * from the application handle, change its inner state under the mutex, and a copy of the result is
 * emitted once the lock is released. Download tasks use the variant that compares a generation
 * number first, so a task that has been replaced changes nothing. The remaining functions settle
 * how a run ends, in error, paused or cancelled, and find and clear the package cache directory.
 */
#include "services/updater/updater_core.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "shared/logging.h"
#include "shared/user_dirs.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.quarnelle.app";

}  // namespace

void init(AppHandle& handle, UpdaterOptions options) {
  handle.manage(std::make_shared<UpdaterCore>(std::move(options)));
}

std::expected<std::shared_ptr<UpdaterCore>, std::string> updater_kit_state(const AppHandle& handle) {
  auto core = handle.try_state<UpdaterCore>();
  if (!core) return std::unexpected(std::string(kNotInitialisedText));
  return core;
}

std::unique_lock<std::mutex> lock_updater_inner(UpdaterCore& core) { return std::unique_lock(core.inner_mutex); }

void emit_update_state(const AppHandle& handle, const Snapshot& snapshot) {
  try {
    handle.emit(kStateEvent, nlohmann::ordered_json(snapshot));
  } catch (const std::exception& error) {
    // The state change stays; only this event is lost.
    module_logger(kLogTarget)->debug("[updater] 状态事件发送失败：{}", error.what());
  }
}

Snapshot current_update_snapshot(const AppHandle& handle) {
  auto core = updater_kit_state(handle);
  if (!core) return Snapshot{};
  auto lock = lock_updater_inner(**core);
  return (*core)->inner.snapshot;
}

bool update_for_run(const AppHandle& handle, std::uint64_t generation,
                    const std::function<void(UpdaterInner&)>& change) {
  auto core = updater_kit_state(handle);
  if (!core) return false;
  Snapshot copy;
  {
    auto lock = lock_updater_inner(**core);
    if ((*core)->inner.generation != generation) return false;
    // The comparison and the change share one lock, so the generation cannot move on between them.
    // `change` must not call anything that takes inner_mutex again, because std::mutex is not
    // recursive.
    change((*core)->inner);
    copy = (*core)->inner.snapshot;
  }
  emit_update_state(handle, copy);
  return true;
}

void update_state(const AppHandle& handle, UpdaterCore& core, const std::function<void(UpdaterInner&)>& change) {
  Snapshot copy;
  {
    auto lock = lock_updater_inner(core);
    change(core.inner);
    copy = core.inner.snapshot;
  }
  emit_update_state(handle, copy);
}

void set_update_error(const AppHandle& handle, std::uint64_t generation, const std::string& message,
                      std::vector<SourceFailure> failures) {
  module_logger(kLogTarget)->warn("[updater] 下载失败：{}", message);
  update_for_run(handle, generation, [&](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Error;
    inner.snapshot.speed = 0;
    inner.snapshot.notice.reset();
    inner.snapshot.error = message;
    // The callback runs at most once and before this function returns, so moving out of the vector
    // captured by reference is sound.
    inner.snapshot.failures = std::move(failures);
  });
}

void settle_stopped_download(const AppHandle& handle, std::uint64_t generation, const fs::path& cache_dir,
                             std::uint8_t control) {
  // Leaving before the prune matters: the cache directory is the same for every run, so clearing
  // it here could delete the file of the run that took over.
  if (control == kControlSuperseded) return;
  if (control == kControlCancel) {
    prune_update_cache(cache_dir, {});
    update_for_run(handle, generation, [](UpdaterInner& inner) { reset_to_available(inner.snapshot); });
    return;
  }
  // Any control value other than superseded and cancel ends here as a pause.
  update_for_run(handle, generation, [](UpdaterInner& inner) {
    inner.snapshot.phase = UpdatePhase::Paused;
    inner.snapshot.speed = 0;
  });
}

std::expected<fs::path, std::string> updater_cache_dir(const UpdaterOptions& options) {
  fs::path base;
  if (options.cache_home) {
    base = *options.cache_home / kAppIdentifier;
  } else if (auto resolved = app_cache_dir(kAppIdentifier)) {
    base = std::move(*resolved);
  } else {
    return std::unexpected(std::string("找不到缓存目录：HOME 与 XDG_CACHE_HOME 都没有设置"));
  }
  fs::path dir = base / "updates";
  // Instance 2 gets updates/instance-2. Pruning skips folders, so clearing plain updates leaves
  // the packages of numbered instances alone.
  if (options.instance) dir /= fmt::format("instance-{}", *options.instance);
  return dir;
}

void prune_update_cache(const fs::path& dir, const std::vector<fs::path>& keep) {
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  // A directory that does not exist yet sets the error and counts as already empty.
  if (error) return;
  for (const auto& entry : entries) {
    std::error_code entry_error;
    // symlink_status does not follow links, so a symbolic link is left in place even when it
    // points to a regular file.
    if (!fs::is_regular_file(entry.symlink_status(entry_error)) || entry_error) continue;
    // Paths are compared as spelled and each entry path starts with `dir` as passed in, so `keep`
    // must be built from the same spelling of `dir`.
    if (std::find(keep.begin(), keep.end(), entry.path()) != keep.end()) continue;
    fs::remove(entry.path(), entry_error);
  }
}

}  // namespace quarnelle::updater
