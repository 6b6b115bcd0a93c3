#pragma once
// The greeting the front end shows on its first page.
//
// Thread-safety: pure.

#include <expected>
#include <string>
#include <string_view>

#include "shared/command_error.h"

namespace quarnelle {

// "Hello, {name}! 欢迎使用 Quarnelle 创作工作台！". An empty name fails with its
// own error record INVALID_INPUT "名称不能为空" (no "参数无效: " prefix).
std::expected<std::string, CommandError> greet(std::string_view name);

}  // namespace quarnelle
