#include "rpc/environment.h"

#include <cstdlib>

namespace quarnelle::mcp {

Environment process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace quarnelle::mcp
