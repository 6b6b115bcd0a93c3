#pragma once
// What the writer tests share: commands run on a headless app, and a folder's
// names.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/headless_app.h"

namespace quarnelle::testing {

// The command's result; fails the test when the command does not succeed.
nlohmann::ordered_json ok(const TestApp& app, std::string_view command, const nlohmann::ordered_json& args);
// The same for a command that answers a new row's id (0 when it failed).
std::int64_t new_id(const TestApp& app, std::string_view command, const nlohmann::ordered_json& args);

// The names of the entries of `folder`.
std::set<std::string> names_in(const std::filesystem::path& folder);

}  // namespace quarnelle::testing
