#pragma once
// Export of one live work as a project package (package_records.h): every
// record is read first, then the archive is written in one pass. Nothing in
// the database changes.
//
// The archive is written to a temporary file beside `destination` and put in
// its place at the end, so a failed export leaves an earlier file there whole.
// Media files are streamed in 8 KiB blocks, stored without compression; a
// path outside the media folders is skipped with a warning, a missing file
// silently. The media a package can carry: the cover, reference pictures,
// shot pictures and candidates, media and film results, the variants' own
// music and the work's background music.
//
// Errors: NotFound "作品 '{}' 不存在"; a loader's error; Io for the
// destination and the media files (a file of 4 GiB or more included);
// Custom "写入 manifest 失败: {}", "写入媒体失败: {}", "完成 zip 失败: {}".
//
// Thread-safety: each loader takes the database lock for its own statement.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "services/project_package/package_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// Every record of the package, in the order the archive lists them.
Result<ProjectPackage> gather_project_package(AppState& state, std::int64_t project_id, bool include_media,
                                              const std::string& exported_at);

// The stored media paths of the package in the order their entries are
// written (duplicates and blank paths still in).
std::vector<std::string> package_media_paths(const ProjectPackage& package);

Status export_project_package(AppState& state, const std::filesystem::path& data_dir, std::int64_t project_id,
                              const std::string& destination, bool include_media, const std::string& exported_at);

// The same with `exported_at` taken from the local clock ("%Y-%m-%d %H:%M:%S").
Status export_project_package_now(AppState& state, const std::filesystem::path& data_dir,
                                  std::int64_t project_id, const std::string& destination, bool include_media);

}  // namespace quarnelle
