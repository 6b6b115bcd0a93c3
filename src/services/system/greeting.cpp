#include "services/system/greeting.h"

#include <optional>

#include <fmt/format.h>

namespace quarnelle {

std::expected<std::string, CommandError> greet(std::string_view name) {
  if (name.empty()) return std::unexpected(CommandError{"INVALID_INPUT", "名称不能为空", std::nullopt});
  return fmt::format("Hello, {}! 欢迎使用 Quarnelle 创作工作台！", name);
}

}  // namespace quarnelle
