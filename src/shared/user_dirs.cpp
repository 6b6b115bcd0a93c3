#include "shared/user_dirs.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace quarnelle {
namespace {

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative,
                                             std::string_view identifier) {
  const char* value = std::getenv(variable);
  // The XDG rules ignore relative values: otherwise the data would move with
  // the working directory.
  if (value && *value && std::filesystem::path(value).is_absolute()) {
    return std::filesystem::path(value) / identifier;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::filesystem::path(home) / home_relative / identifier;
}

}  // namespace

std::optional<std::filesystem::path> user_data_home() {
  const char* value = std::getenv("XDG_DATA_HOME");
  if (value && *value && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local/share";
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::filesystem::path(found->pw_dir) / ".local/share";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share", identifier);
}

std::optional<std::filesystem::path> app_config_dir(std::string_view identifier) {
  return xdg_dir("XDG_CONFIG_HOME", ".config", identifier);
}

std::optional<std::filesystem::path> app_cache_dir(std::string_view identifier) {
  return xdg_dir("XDG_CACHE_HOME", ".cache", identifier);
}

}  // namespace quarnelle
