#pragma once
// Start-up repairs of what an earlier run left unfinished, run by the set-up
// on its own thread before the connection is shared (so without its lock).
// Each subsystem owns its repair; this is only the list, in order:
//   - film: unfinished variant renders and chapter films
//     (services/film/unfinished_renders.h);
//   - media: pictures and voice-overs that ended with the program
//     (services/media_tasks/unfinished_media_tasks.h; video jobs are taken
//     up again by the resumption after set-up);
//   - project packages: media folders of imports that never ended
//     (services/project_package/unfinished_imports.h).
//
// Nothing here fails start-up.

#include <filesystem>

#include "database/connection.h"

namespace quarnelle {

void run_startup_repairs(database::Connection& connection, const std::filesystem::path& data_dir);

}  // namespace quarnelle
