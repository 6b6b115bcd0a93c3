#pragma once
// What quarnelle-mcp tells a client about itself when the client initialises.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle::mcp {

inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";

// The client's requested protocol version when this server speaks it, else
// the latest one.
std::string negotiate_protocol_version(const nlohmann::json& requested);

// The initialize result: "protocolVersion", "capabilities" (tools only),
// "serverInfo" and "instructions", in that order.
nlohmann::ordered_json server_info(std::string_view protocol_version);

}  // namespace quarnelle::mcp
