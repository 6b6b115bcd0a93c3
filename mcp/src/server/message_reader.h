#pragma once
// Reads one JSON-RPC message from its line. A parsed JSON object keeps only
// the last value of a key given twice, but a tool call whose arguments repeat
// a key must be refused, so the reader notes the first such key on the way.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle::mcp {

struct ReadMessage {
  nlohmann::json value;  // discarded when the line is not JSON
  // The first key given twice in one object at or below params.arguments.
  std::optional<std::string> repeated_argument_key;
};

// The line must not nest deeper than the JSON guard allows (checked before).
ReadMessage read_message(std::string_view line);

}  // namespace quarnelle::mcp
