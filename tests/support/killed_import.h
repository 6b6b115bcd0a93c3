#pragma once
// What a package import killed after writing its marker leaves: the marker
// naming work folder `project_id`, written by the import's own writer in a
// child process that ends without removing it, at the step the import had
// reached.
//
// Fork from a test that runs no threads of its own at that moment.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quarnelle::testing {

enum class KilledImportStep {
  MovingIn,    // killed while moving its folder in: certainly never committed
  Committing,  // killed at its commit: it may have committed
};

// True when the child wrote the marker.
bool leave_import_marker(const std::filesystem::path& media_root, std::int64_t project_id,
                         std::string_view suffix = "0123456789abcdef",
                         KilledImportStep step = KilledImportStep::MovingIn);

}  // namespace quarnelle::testing
