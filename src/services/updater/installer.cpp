/*
 * Picks the program file to replace and overwrites it with the package bytes, passing failures
 * back as text.
 */
#include "services/updater/installer.h"

#include <system_error>

#include "shared/atomic_file.h"

namespace quarnelle::updater {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> install_target_path(const std::optional<fs::path>& configured) {
  if (configured) return *configured;
  std::error_code error;
  // On Linux this link names the running executable, whatever the working directory or argv[0]; a
  // configured target skips the lookup.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("找不到正在运行的程序文件：" + error.message());
  return self;
}

std::expected<void, std::string> install_package(std::string_view package, const fs::path& target) {
  if (auto written = write_file_atomically(target, package, 0755); !written) return std::unexpected(written.error().text);
  return {};
}

}  // namespace quarnelle::updater
