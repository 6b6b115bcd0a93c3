#pragma once
// The update check: asks the release manifest whether a newer version exists,
// records the answer, takes over a package an earlier run already downloaded
// and verified, and with `auto_download` starts the download.

#include <expected>
#include <string>

#include "core/app_handle.h"
#include "services/updater/snapshot.h"

namespace quarnelle::updater {

// A build without a manifest address answers the snapshot unchanged, sends
// nothing and logs that once. In "downloading", "paused", "verifying", "ready" and "installing" answers the
// snapshot unchanged without a request. Otherwise shows "checking", looks the
// release up and ends in "idle" (nothing newer), "ready" with restored true (a
// kept package verified again), "available"/"error" or "downloading". A failed
// lookup restores the phase before the check and answers
// "初始化更新检查失败：{}" or "检查更新失败：{}".
std::expected<Snapshot, std::string> check_for_update(AppHandle& handle, bool auto_download);

}  // namespace quarnelle::updater
