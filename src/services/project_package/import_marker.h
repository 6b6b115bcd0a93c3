#pragma once
// The record a package import keeps of the work folder it is putting in
// place, so that the next start removes what an import killed part-way left
// and nothing else.
//
// An import copies its media into its staging folder
// `imported_media/.incoming-<hex>`. Just before that folder takes the new
// work's id, the import writes the marker `imported_media/.import-<hex>`
// naming the work folder (`<id>` on one line) and the step it reached
// (`step=moving-in`), synced to disk with its folder, and only then renames
// the staging folder. Just before its commit it rewrites the marker with
// `step=committing`. The marker goes once the import has committed or rolled
// back (and its folder with it). A marker found at start-up thus names a
// folder that an import moved in, and says whether that import certainly
// never committed (`moving-in`) or may have (`committing`, or a marker of an
// earlier version, which names the folder alone) (unfinished_imports.h).
//
// Thread-safety: one marker belongs to one import.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kImportedMediaFolder = "imported_media";
inline constexpr std::string_view kImportStagingPrefix = ".incoming-";
inline constexpr std::string_view kImportMarkerPrefix = ".import-";

class ImportMarker {
 public:
  // Writes `media_root`/.import-<suffix> naming the folder of `project_id`,
  // durably, before the caller moves that folder in. Errors: Io with the
  // system's text.
  static Result<ImportMarker> write(const std::filesystem::path& media_root, std::string_view suffix,
                                    std::int64_t project_id);

  // Rewrites the marker, durably, to say that the import is about to commit:
  // from here on the folder may belong to a committed work. Call it before
  // the commit and give the import up when it fails. Errors: Io as above.
  Status reached_commit();

  ImportMarker(ImportMarker&& other) noexcept;
  ImportMarker& operator=(ImportMarker&&) = delete;
  ImportMarker(const ImportMarker&) = delete;
  ImportMarker& operator=(const ImportMarker&) = delete;
  // Removes the marker (a failure is ignored: the next start removes a
  // marker whose work was committed, keeping the work's folder).
  ~ImportMarker();

 private:
  ImportMarker(std::filesystem::path path, std::int64_t project_id) : path_(std::move(path)), project_id_(project_id) {}
  std::filesystem::path path_;
  std::int64_t project_id_ = 0;
};

// True for the name of a marker file.
bool is_import_marker_name(std::string_view name);

// True for the name of the temporary file a marker is written through when
// the write never ended (".<marker name>.<hex>.tmp", atomic_file.h).
bool is_import_marker_leftover_name(std::string_view name);

struct ImportMarkerContents {
  std::vector<std::int64_t> work_ids;
  // True only when the marker says the import had not reached its commit.
  bool certainly_uncommitted = false;
};

// What a marker says (lines that are neither a work folder's name nor a step
// are skipped; the last step line counts); none when it is not a regular file
// or cannot be read.
std::optional<ImportMarkerContents> read_import_marker(const std::filesystem::path& marker);

// The work id a folder name stands for: decimal as the import writes it, no
// sign, no leading zero.
std::optional<std::int64_t> work_folder_id(std::string_view name);

}  // namespace quarnelle
