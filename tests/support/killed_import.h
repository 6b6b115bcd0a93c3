#pragma once
// What a package import killed right after writing its marker leaves: the
// marker naming work folder `project_id`, written by the import's own writer
// in a child process that ends without removing it.
//
// Fork from a test that runs no threads of its own at that moment.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quarnelle::testing {

// True when the child wrote the marker.
bool leave_import_marker(const std::filesystem::path& media_root, std::int64_t project_id,
                         std::string_view suffix = "0123456789abcdef");

}  // namespace quarnelle::testing
