#pragma once
// Copies a finished film or cover to a place the user chose. The copy goes
// to a temporary file beside the destination and is renamed over it, so a
// failed export leaves an earlier file there whole.
//
// Thread-safety: any thread.

#include <filesystem>

#include "shared/app_error.h"

namespace quarnelle {

// Io errors; the destination's folder must exist.
Status copy_to_export_destination(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace quarnelle
