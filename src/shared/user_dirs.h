#pragma once
// The per-user directories named after the application identifier, shared by
// the core and the desktop shell so both find the same data directory.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quarnelle {

// $XDG_DATA_HOME when it is absolute, else .local/share under $HOME or, without
// $HOME, under the account's home; none when no home is known.
std::optional<std::filesystem::path> user_data_home();
// $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);
// $XDG_CONFIG_HOME/<identifier>, else ~/.config/<identifier>.
std::optional<std::filesystem::path> app_config_dir(std::string_view identifier);
// $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>.
std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier);

}  // namespace quarnelle
