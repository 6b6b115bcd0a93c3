#pragma once
// What a package import that never ended (the program was killed) leaves in
// `imported_media`, and what the next start does with it. Start-up deletes
// only what an import of its own left unfinished; a folder it cannot account
// for is moved aside, never deleted.
//
// An import copies its media into a staging folder of its own,
// `imported_media/.incoming-<hex>`, and moves that folder to
// `imported_media/<new work id>` just before its commit, after writing a
// marker that names that folder (import_marker.h). Killed before the move, it
// leaves the staging folder: no record ever points into one, so it is
// removed. Killed between the move and the commit, it leaves the folder with
// its marker. When the database never gave the folder's id (the rolled-back
// id is given again to the next work), the folder is removed if the marker
// says its import had not reached the commit; if it may have (the import
// committed and was killed before removing its marker, and an older `app.db`
// was put back since), the folder is moved aside as below. Then the marker
// goes. A marker whose id was given (the import committed and was killed
// before removing it) goes alone. Neither can belong to a live import, since
// one process holds the data directory.
//
// Every other folder named by a work id the database never gave (a data
// folder newer than its database: a backup of `app.db` restored by hand, a
// folder copied from another machine) holds media of works this database
// does not know. It is moved aside to `imported_media/未入库-<id>-<YYYYMMDD-HHMMSS>`
// with a warning in the log, so that the next work given that id starts with
// an empty folder and nothing is lost. A folder named by an id a work had,
// even one deleted since, is kept where it is; so are other names, files and
// links.
//
// Run at start-up on a connection the caller owns alone or holds the lock of.
// Nothing here fails: unreadable folders and failed removals or moves are
// skipped (a marker stays until its folder is gone). Links are never followed
// or removed, and nothing is touched when `imported_media` itself is a link
// or lies outside the data directory; nothing numbered is touched when the
// highest id given cannot be read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/connection.h"
#include "services/project_package/import_marker.h"
#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kUnclaimedMediaPrefix = "未入库-";

struct UnfinishedImportRepairs {
  std::uint64_t removed_staging_folders = 0;
  // Folders a marker named whose import certainly never committed.
  std::uint64_t removed_unfinished_folders = 0;
  std::uint64_t moved_aside_folders = 0;
};

// The removals, logged at information level (target "quarnelle_lib") when
// there were any; each folder moved aside is logged as a warning.
UnfinishedImportRepairs remove_unfinished_imports(database::Connection& connection,
                                                  const std::filesystem::path& data_dir);

// The highest work id ever given: the table's sequence or its largest id;
// none when it cannot be read.
std::optional<std::int64_t> last_given_project_id(database::Connection& connection);

// Moves the entry `name` of `media_root` (a folder of media no work of this
// database owns) to `未入库-<name>-<YYYYMMDD-HHMMSS>` beside it, with "-2",
// "-3", … added when that name is taken; nothing is ever replaced. Logs a
// warning (target "quarnelle_lib") naming both and answers the new path.
// Errors: Io with the system's text; the entry then stays where it was.
Result<std::filesystem::path> move_unclaimed_media_aside(const std::filesystem::path& media_root,
                                                         std::string_view name);

}  // namespace quarnelle
