#pragma once
// Media records in RPC replies carry, beside each stored path (relative to
// the data directory), the absolute path an AI client can open directly.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarnelle::rpc {

// When `value` is an object whose `field` is a non-empty string: `output` =
// the data directory joined with it (an absolute string replaces the
// directory), added at the end or replacing an existing key.
void attach_absolute_path(nlohmann::ordered_json& value, const std::filesystem::path& data_dir,
                          std::string_view field, std::string_view output);

}  // namespace quarnelle::rpc
