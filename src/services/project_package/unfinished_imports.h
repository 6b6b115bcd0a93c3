#pragma once
// What a package import that never ended (the program was killed) leaves in
// `imported_media`, and its removal at the next start.
//
// An import copies its media into a staging folder of its own,
// `imported_media/.incoming-<hex>`, and moves that folder to
// `imported_media/<new work id>` just before its commit. Killed before the
// move, it leaves the staging folder; killed between the move and the commit,
// it leaves a folder named by an id that no work was ever given (ids are
// never given out twice, and the rolled-back id is given again to the next
// work). Neither can belong to a live import, since one process holds the
// data directory, nor to any work, so both are removed at start-up, before
// another work can take that id. A folder named by an id that a work had,
// even one deleted since, is kept.
//
// Run at start-up on a connection the caller owns alone or holds the lock of.
// Nothing here fails: unreadable folders and failed removals are skipped.
// Links are never followed or removed, and nothing is removed when
// `imported_media` itself is a link or lies outside the data directory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/connection.h"

namespace quarnelle {

inline constexpr std::string_view kImportedMediaFolder = "imported_media";
inline constexpr std::string_view kImportStagingPrefix = ".incoming-";

struct UnfinishedImportRepairs {
  std::uint64_t removed_staging_folders = 0;
  std::uint64_t removed_unclaimed_folders = 0;
};

// The removals, logged at information level (target "quarnelle_lib") when
// there were any.
UnfinishedImportRepairs remove_unfinished_imports(database::Connection& connection,
                                                  const std::filesystem::path& data_dir);

// The highest work id ever given: the table's sequence or its largest id;
// none when it cannot be read.
std::optional<std::int64_t> last_given_project_id(database::Connection& connection);

}  // namespace quarnelle
