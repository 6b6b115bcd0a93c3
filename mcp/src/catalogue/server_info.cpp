#include "catalogue/server_info.h"

#include <array>

#include "catalogue/catalogue_data.h"

namespace quarnelle::mcp {

std::string negotiate_protocol_version(const nlohmann::json& requested) {
  static constexpr std::array<std::string_view, 4> kSupported{"2024-11-05", "2025-03-26",
                                                              "2025-06-18", "2025-11-25"};
  if (requested.is_string()) {
    const auto& version = requested.get_ref<const std::string&>();
    for (std::string_view supported : kSupported) {
      if (version == supported) return version;
    }
  }
  return std::string(kLatestProtocolVersion);
}

nlohmann::ordered_json server_info(std::string_view protocol_version) {
  return nlohmann::ordered_json{
      {"protocolVersion", protocol_version},
      {"capabilities", {{"tools", nlohmann::ordered_json::object()}}},
      {"serverInfo", {{"name", "quarnelle-mcp"}, {"version", QUARNELLE_VERSION}}},
      {"instructions", embedded::instructions_text()},
  };
}

}  // namespace quarnelle::mcp
