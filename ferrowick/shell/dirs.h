#pragma once
// The per-user directories named after the application identifier.

#include <filesystem>
#include <optional>
#include <string_view>

namespace ferrowick::shell {

// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);
// $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);

}  // namespace ferrowick::shell
