#pragma once
// The update download: the start (which phases allow it, the new run and its
// control byte) and the task that fetches the package into the cache
// directory from the first source that works, resumes a partial file with a
// Range request, moves on when a source keeps failing, honours pause, cancel
// and supersede requests within about half a second, reports progress and
// speed, and finally has the package verified and kept with its "meta.json".
// A package is streamed to disk and refused once it passes the size the
// manifest declares (kMaxPackageBytes at most).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "services/updater/snapshot.h"
#include "services/updater/updater_core.h"

namespace quarnelle::updater {

// Starts a download run (or answers the snapshot unchanged in "verifying",
// "ready", "installing", and in "downloading" without `source_index` and
// without `restart`). `source_index` names the source tried first; `restart`
// throws the partial file away. Errors: kNotInitialisedText, kNoReleaseText.
std::expected<Snapshot, std::string> start_update_download(AppHandle& handle, std::optional<std::uint64_t> source_index,
                                                           bool restart);

// The two command forms of the start: from where the last run was, or from
// the source `source_index` (with the partial file thrown away on `restart`).
std::expected<Snapshot, std::string> updater_start(AppHandle& handle);
std::expected<Snapshot, std::string> updater_start_with(AppHandle& handle, std::uint64_t source_index, bool restart);

// The arguments of one download task.
struct DownloadJob {
  AppHandle* handle = nullptr;
  std::shared_ptr<UpdaterCore> core;
  std::shared_ptr<const Release> release;
  std::uint64_t generation = 0;
  ControlByte control;
  std::uint64_t start_index = 0;
  bool restart = false;
};

// The task body; reports everything through the snapshot.
void run_update_download(const DownloadJob& job);

}  // namespace quarnelle::updater
