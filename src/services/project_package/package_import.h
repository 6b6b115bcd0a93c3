#pragma once
// Import of a project package as a new work.
//
// Everything from outside is checked before anything is written: the archive
// (readable, at most 65,535 entries), the manifest (declared and actual size
// at most 256 MiB, strict reading), its format, the products (at most 1000,
// ids unique, each valid with at most 100 selling points) and the room in the
// product library; then the media entries' declared sizes against the
// per-file and total limits.
//
// Then the media are copied into a staging folder under `imported_media`, and
// the work with all its records is written in ONE transaction, every id
// remapped; the staging folder becomes `imported_media/<new work id>` just
// before the commit, after a marker naming that folder is on disk
// (import_marker.h). A folder already of that name, which no work of this
// database owns, is moved aside first, never deleted. Any failure, a media
// file that cannot be written included, rolls the transaction back and
// removes the files written, so a failed import leaves nothing behind; what a
// killed import leaves is removed at the next start (unfinished_imports.h).
//
// Thread-safety: callable from any thread; the product write lock (when the
// package has products) and the database lock are held across the
// transaction, never while media are copied.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct PackageImportResult {
  std::int64_t project_id = 0;
  std::string title;
  std::int64_t chapters = 0;
  std::int64_t characters = 0;
  std::int64_t worldbuilding = 0;
  std::int64_t timeline = 0;
  std::int64_t shots = 0;
  std::int64_t media = 0;
  std::vector<std::string> warnings;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::PackageImportResult, field("project_id", &R::project_id), field("title", &R::title),
                 field("chapters", &R::chapters), field("characters", &R::characters),
                 field("worldbuilding", &R::worldbuilding), field("timeline", &R::timeline), field("shots", &R::shots),
                 field("media", &R::media), field("warnings", &R::warnings).omitted_when_empty());

namespace quarnelle {

// Keys in the order above; `warnings` left out when empty.
void to_json(nlohmann::ordered_json& out, const PackageImportResult& result);

struct PackageImportLimits {
  std::uint64_t manifest_bytes = 268435456ULL;
  std::uint64_t media_file_bytes = 4294967296ULL;
  std::uint64_t media_total_bytes = 17179869184ULL;
};

Result<PackageImportResult> import_project_package(AppState& state, const std::filesystem::path& data_dir,
                                                   const std::string& source);
// The same with other limits (tests use small ones).
Result<PackageImportResult> import_project_package_within(AppState& state, const std::filesystem::path& data_dir,
                                                          const std::string& source, const PackageImportLimits& limits);

}  // namespace quarnelle
