/*
 * Runs one update check: looks up a release, records it in the shared updater state and, where it
 * can, takes up a package kept by an earlier run. The command lock is held from reading the old
 * state until the result is recorded, while the state itself changes in short steps through
 * update_state. The phase goes to Checking and from there to Available, Ready, Idle or back to
 * what it was. A download, if wanted, starts only after the command lock is released.
 */
#include "services/updater/update_check.h"

#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "services/updater/download.h"
#include "services/updater/package_files.h"
#include "services/updater/release_lookup.h"
#include "services/updater/signature.h"
#include "services/updater/updater_core.h"
#include "shared/logging.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

namespace {

auto logger() { return module_logger(kLogTarget); }

// The other phases mean a download, a finished package or an installation, which a check would
// overwrite.
bool check_allowed(UpdatePhase phase) {
  return phase == UpdatePhase::Idle || phase == UpdatePhase::Checking || phase == UpdatePhase::Available ||
         phase == UpdatePhase::Error;
}

// The kept package of an earlier run when its meta matches `release`, its
// file exists and it verifies again; none otherwise (a package that fails the
// check is deleted with the rest of the cache).
std::optional<fs::path> reusable_package(UpdaterCore& core, const Release& release) {
  auto cache_dir = updater_cache_dir(core.options);
  if (!cache_dir) return std::nullopt;
  auto meta = read_package_meta(*cache_dir);
  // The signature is compared too, so a package signed anew under the same version isn't reused. A
  // mismatch here leaves the cache as it is; only a failed verification clears it.
  if (!meta || meta->version != release.version || meta->signature != release.signature) return std::nullopt;
  const fs::path package = *cache_dir / meta->file;
  std::error_code error;
  if (!fs::is_regular_file(package, error) || error) return std::nullopt;

  std::expected<void, std::string> verified;
  if (auto key = read_updater_pubkey(core.options.channel); !key) {
    // An unreadable key counts as a failed verification, so the kept package is discarded then as
    // well.
    verified = std::unexpected(key.error());
  } else {
    try {
      verified = verify_package_file(package, release.signature, *key);
    } catch (const std::exception& failure) {
      // An exception becomes an ordinary failure, so it takes the same path of warning and
      // clearing the cache.
      verified = std::unexpected(fmt::format("校验任务异常：{}", failure.what()));
    }
  }
  if (!verified) {
    logger()->warn("[updater] 上次下载的更新包校验不过，丢弃：{}", verified.error());
    prune_update_cache(*cache_dir, {});
    return std::nullopt;
  }
  logger()->info("[updater] 复用上次下载好的 {}：{}", meta->version, package.string());
  return package;
}

}  // namespace

std::expected<Snapshot, std::string> check_for_update(AppHandle& handle, bool auto_download) {
  auto found = updater_kit_state(handle);
  if (!found) return std::unexpected(found.error());
  std::shared_ptr<UpdaterCore> core = std::move(*found);
  if (core->options.channel.endpoints.empty()) {
    // A build made without a release address has nothing to ask: the updater
    // stays idle instead of failing every check the page schedules.
    std::call_once(core->no_channel_logged,
                   [] { logger()->info("[updater] 这个版本没有配置更新清单地址，不检查更新"); });
    return current_update_snapshot(handle);
  }
  std::unique_lock command(core->command_lock);

  // Copied before the phase becomes Checking, because the steps below need the old phase and
  // version.
  Snapshot earlier;
  {
    auto lock = lock_updater_inner(*core);
    earlier = core->inner.snapshot;
  }
  // A refused check isn't an error: the caller gets the unchanged snapshot.
  if (!check_allowed(earlier.phase)) return earlier;
  update_state(handle, *core, [](UpdaterInner& inner) { inner.snapshot.phase = UpdatePhase::Checking; });

  // Puts back only the phase, so after a failed lookup the version, notes and release found
  // earlier remain in place.
  auto restore_phase = [&](std::string message) -> std::expected<Snapshot, std::string> {
    update_state(handle, *core, [&](UpdaterInner& inner) { inner.snapshot.phase = earlier.phase; });
    return std::unexpected(std::move(message));
  };
  auto lookup = ReleaseLookup::build(core->options);
  if (!lookup) return restore_phase("初始化更新检查失败：" + lookup.error());
  auto outcome = lookup->check();
  if (!outcome) return restore_phase("检查更新失败：" + outcome.error());

  // An empty outcome means there is no update, so the release and any ready package are forgotten
  // along with the snapshot.
  if (!*outcome) {
    update_state(handle, *core, [](UpdaterInner& inner) {
      inner.snapshot = Snapshot{};
      inner.release.reset();
      inner.ready_package.reset();
    });
    return current_update_snapshot(handle);
  }

  auto release = std::make_shared<const Release>(std::move(**outcome));
  const bool same_version = earlier.version && *earlier.version == release->version;
  // For the same version the old progress and an Error phase survive. If "1.4.0" had failed and is
  // found again, the phase stays Error; if "1.5.0" is found, the snapshot starts afresh as
  // Available.
  update_state(handle, *core, [&](UpdaterInner& inner) {
    if (!same_version) inner.snapshot = Snapshot{};
    inner.snapshot.version = release->version;
    inner.snapshot.body = release->notes;
    inner.snapshot.phase =
        same_version && earlier.phase == UpdatePhase::Error ? UpdatePhase::Error : UpdatePhase::Available;
    inner.release = release;
  });

  if (auto package = reusable_package(*core, *release)) {
    std::error_code error;
    const auto size = fs::file_size(*package, error);
    update_state(handle, *core, [&](UpdaterInner& inner) {
      inner.snapshot.phase = UpdatePhase::Ready;
      // An unreadable size gives 0 of 0, but the package is still Ready, since it has already been
      // verified.
      inner.snapshot.downloaded = error ? 0 : static_cast<std::uint64_t>(size);
      inner.snapshot.total = inner.snapshot.downloaded;
      inner.snapshot.error.reset();
      inner.snapshot.restored = true;
      inner.ready_package = *package;
    });
    return current_update_snapshot(handle);
  }

  // Reached only when no kept package was taken up, so a reused one never triggers a download. The
  // lock is released first so that it isn't held across the call that starts the download.
  command.unlock();
  if (auto_download) return start_update_download(handle, std::nullopt, false);
  return current_update_snapshot(handle);
}

}  // namespace quarnelle::updater
