#pragma once
// Media of one package import: the account of files and bytes, and the copy
// of one media file out of the archive into the import's folder.
//
// A media path's entry is "media/" + the path with "\" turned into "/"; only
// entries a record names this way are ever read. Its file is named by the
// number of files named so far (five digits), "_" and the last component of
// the path, "/" and "\" both separating components ("media" when that is ".."
// or missing), so the name never leaves the import's folder and a path written
// on Windows reads back like one written here. Declared sizes are checked before a byte is written; the copy is
// capped at the smaller of the per-file limit and the room left, so an entry
// that holds more than it declares is cut, its file removed and the import
// refused. A path without an entry, an entry that cannot be opened or a
// damaged stream give no file: the package is at fault, and its record keeps
// no file. A file that cannot be written (its folder or the file cannot be
// created, a full disk, a failed close) fails the import, as a failed copy
// must not pass for a file: the error names the media path before the cause
// and keeps the cause's kind (Io for the disk, InvalidInput for a folder that
// leads out of the data directory); the file is removed. The folder is made
// as media_folder.h makes media folders, so a planted link cannot lead the
// files out of the data directory, and each file is created anew without
// following a link.
//
// Thread-safety: one extractor belongs to one import.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/project_package/package_archive.h"
#include "shared/app_error.h"

namespace quarnelle {

struct MediaBudget {
  std::uint64_t files = 0;
  std::uint64_t extracted = 0;
  std::uint64_t per_file_limit = 4294967296ULL;
  std::uint64_t total_limit = 17179869184ULL;
};

class MediaExtractor {
 public:
  // Files go into the media folder `folder` of `data_dir` (a relative media
  // path, made on the first file). With `dry_run` nothing is read or
  // written: every entry found counts as holding its declared size, so the
  // size checks run before any file is written.
  MediaExtractor(const PackageArchive& archive, std::filesystem::path data_dir, std::string folder,
                 MediaBudget& budget, bool dry_run = false)
      : archive_(archive),
        data_dir_(std::move(data_dir)),
        folder_(std::move(folder)),
        budget_(budget),
        dry_run_(dry_run) {}

  // The new file's name inside the folder, none, InvalidInput for a size
  // beyond the limits, or the error of a file that could not be written.
  Result<std::optional<std::string>> extract(std::string_view media_path);
  // The same, once per distinct path text: later calls answer the first
  // result.
  Result<std::optional<std::string>> extract_once(std::string_view media_path);

 private:
  // The folder's path once made.
  Result<std::filesystem::path> folder_path();

  const PackageArchive& archive_;
  std::filesystem::path data_dir_;
  std::string folder_;
  std::optional<std::filesystem::path> made_folder_;
  MediaBudget& budget_;
  bool dry_run_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
};

// The name a media path's file gets after its number.
std::string media_file_name(std::string_view media_path);

}  // namespace quarnelle
