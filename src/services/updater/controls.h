#pragma once
// Pause, cancel and installation of an update.

#include <expected>
#include <string>

#include "core/app_handle.h"
#include "services/updater/snapshot.h"

namespace quarnelle::updater {

// In "downloading" asks the task to pause (it then moves to "paused" and keeps
// the partial file); answers the snapshot as it is, never an error (the
// initial snapshot when the updater is not initialised).
Snapshot pause_update_download(AppHandle& handle);

// "downloading": asks the task to cancel (it empties the cache directory and
// resets to "available"); "paused", "error": empties the cache directory and
// resets to "available" at once. Answers the snapshot, never an error.
Snapshot cancel_update_download(AppHandle& handle);

// Installs the ready package after checking its signature once more. Errors:
// "更新包还没下载完成", "找不到已下载的更新包，请重新检查更新", the key's, the
// package read's and the signature's messages, "安装失败：{}",
// "安装任务异常：{}"; every failure returns the phase to "ready" with the message
// in "error". On success the phase stays "installing" (the caller restarts).
std::expected<void, std::string> install_update(AppHandle& handle);

}  // namespace quarnelle::updater
