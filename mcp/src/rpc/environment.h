#pragma once
// Where quarnelle-mcp reads environment variables from. The program uses the
// process environment; tests pass a table of their own.

#include <functional>
#include <optional>
#include <string>

namespace quarnelle::mcp {

// The raw bytes of a variable, or nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

Environment process_environment();

}  // namespace quarnelle::mcp
