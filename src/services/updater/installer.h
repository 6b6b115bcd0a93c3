#pragma once
// Installing an update package on Linux: the package is the program's new
// executable image; it replaces the program file in one rename step (written
// beside it first, mode 0755), so a failure leaves the old program whole and
// the next start runs the new one.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarnelle::updater {

// The file an installation replaces: `configured`, else the running program's
// own executable (symbolic links resolved).
std::expected<std::filesystem::path, std::string> install_target_path(
    const std::optional<std::filesystem::path>& configured);

// Writes `package` over `target`. The error is the system's text.
std::expected<void, std::string> install_package(std::string_view package, const std::filesystem::path& target);

}  // namespace quarnelle::updater
