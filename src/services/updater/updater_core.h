#pragma once
// The updater's shared state and the operations every part of it uses to
// change that state.
//
// `init` registers one `UpdaterCore` with the application handle; the check,
// the download task, the source listing and the commands reach it through
// `updater_kit_state`. Every writer follows one pattern so that a superseded
// download task can never overwrite newer state: take the state lock, compare
// its own generation number with `generation` (tasks only), change the named
// fields, copy the snapshot, release the lock, then emit the copy as
// "updater://state".
//
// Locks:
//   - `inner_mutex` guards `inner`; held only for short updates, never across
//     a network wait, a file operation or an emit;
//   - `command_lock` is taken by check, start, pause, cancel and install so that
//     they run one after another;
//   - `download_lock` is held by a download task for its whole run (one task
//     downloads at a time); cancel takes it before it clears the cache.
// The control byte of a run (0 run, 1 pause, 2 cancel, 3 superseded) is written
// by the commands and polled by the task; every start installs a fresh one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "brenlow/client/http_client.h"
#include "services/updater/release_channel.h"
#include "services/updater/snapshot.h"

namespace quarnelle::updater {

// The release found by the last successful check.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  // Package URL and signature of the platform this program runs on.
  std::string download_url;
  std::string signature;
  // The package size in bytes the manifest declares, when it does.
  std::optional<std::uint64_t> declared_size;
  // The whole manifest as fetched (its "platforms" and "mirrors" name the
  // download sources).
  nlohmann::ordered_json manifest;
};

inline constexpr std::uint8_t kControlRun = 0;
inline constexpr std::uint8_t kControlPause = 1;
inline constexpr std::uint8_t kControlCancel = 2;
inline constexpr std::uint8_t kControlSuperseded = 3;
using ControlByte = std::shared_ptr<std::atomic<std::uint8_t>>;

// The waits of the download and probe. The defaults are the product's; tests
// shorten them.
struct UpdaterTimings {
  // Longest wait for a response head or a body piece between two looks at the
  // control byte.
  std::chrono::milliseconds wait_slice{500};
  // Pause before another attempt on the same source, spent in `retry_step`s.
  std::chrono::milliseconds retry_wait{2000};
  std::chrono::milliseconds retry_step{200};
  // An attempt that receives nothing for this long is given up.
  std::chrono::milliseconds stall_limit{30000};
  // At most one progress event per interval.
  std::chrono::milliseconds emit_interval{250};
  std::chrono::milliseconds connect_timeout{15000};
  // Whole exchange of one source probe.
  std::chrono::milliseconds probe_timeout{12000};
};

struct UpdaterOptions {
  // More download bases (name, base URL) after the manifest's mirrors.
  std::vector<std::pair<std::string, std::string>> extra_mirrors;
  // Separates the cache directories of several installed instances.
  std::optional<std::uint32_t> instance;
  // Time allowed to the release check.
  std::chrono::milliseconds check_timeout{20000};
  // Adjusts the download client's options before the client is made.
  std::function<brenlow::HttpClientOptions(brenlow::HttpClientOptions)> client_hook;
  ReleaseChannel channel = built_in_release_channel();
  // The running program's version; a release must be newer.
  std::string current_version = QUARNELLE_VERSION;
  // Stands in for the per-user cache directory ($XDG_CACHE_HOME); none: the
  // real one.
  std::optional<std::filesystem::path> cache_home;
  // The file an installation replaces; none: the running program's own.
  std::optional<std::filesystem::path> install_target;
  UpdaterTimings timings;
};

struct UpdaterInner {
  Snapshot snapshot;
  // The verified package that installation will use.
  std::optional<std::filesystem::path> ready_package;
  ControlByte control = std::make_shared<std::atomic<std::uint8_t>>(kControlRun);
  std::shared_ptr<const Release> release;
  // Number of the current download run.
  std::uint64_t generation = 0;
};

struct UpdaterCore {
  explicit UpdaterCore(UpdaterOptions updater_options) : options(std::move(updater_options)) {}
  UpdaterCore(const UpdaterCore&) = delete;
  UpdaterCore& operator=(const UpdaterCore&) = delete;

  const UpdaterOptions options;
  // The check of a build without a manifest address says so once.
  std::once_flag no_channel_logged;
  std::mutex command_lock;
  std::mutex download_lock;
  std::mutex inner_mutex;
  UpdaterInner inner;  // guarded by inner_mutex
};

inline constexpr const char* kNotInitialisedText = "更新模块没有初始化（setup 里要调 ferrowick::updater::init）";
inline constexpr const char* kNoReleaseText = "还没有检查到新版本";
inline constexpr const char* kStateEvent = "updater://state";

// Registers the updater state with `handle`. When one is registered already,
// the new one is dropped and the first stays. Starts nothing.
void init(AppHandle& handle, UpdaterOptions options = {});

// The registered state, or kNotInitialisedText.
std::expected<std::shared_ptr<UpdaterCore>, std::string> updater_kit_state(const AppHandle& handle);

// Takes the state lock (never fails).
std::unique_lock<std::mutex> lock_updater_inner(UpdaterCore& core);

// Sends `snapshot` as "updater://state". Failures are ignored.
void emit_update_state(const AppHandle& handle, const Snapshot& snapshot);

// A copy of the current snapshot; the initial idle one when not initialised.
Snapshot current_update_snapshot(const AppHandle& handle);

// Applies `change` under the state lock when `generation` still is the current
// run, then emits the copy. False (nothing changed, nothing sent) for a stale
// run or an updater that is not initialised.
bool update_for_run(const AppHandle& handle, std::uint64_t generation,
                    const std::function<void(UpdaterInner&)>& change);
// Applies `change` under the state lock whatever the run, then emits.
void update_state(const AppHandle& handle, UpdaterCore& core, const std::function<void(UpdaterInner&)>& change);

// Logs "[updater] 下载失败：{}"; for the current run only: phase "error", speed
// 0, notice null, error = `message`, failures = `failures`; emits.
void set_update_error(const AppHandle& handle, std::uint64_t generation, const std::string& message,
                      std::vector<SourceFailure> failures);

// Ends a run that stopped on its control byte: cancel empties `cache_dir` and
// resets to "available"; superseded changes nothing and sends nothing; pause
// moves to "paused" with speed 0 and keeps the partial file. Only the current
// run changes the snapshot.
void settle_stopped_download(const AppHandle& handle, std::uint64_t generation, const std::filesystem::path& cache_dir,
                             std::uint8_t control);

// <cache>/com.quarnelle.app/updates[/instance-N], where <cache> is
// options.cache_home, else $XDG_CACHE_HOME, else ~/.cache. Not created here.
// Error "找不到缓存目录：{}".
std::expected<std::filesystem::path, std::string> updater_cache_dir(const UpdaterOptions& options);

// Deletes every regular file directly in `dir` that is not in `keep`;
// folders stay; what cannot be read or deleted is skipped silently.
void prune_update_cache(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& keep);

// The log target of the updater.
inline constexpr const char* kLogTarget = "ferrowick::updater::glue";

}  // namespace quarnelle::updater
