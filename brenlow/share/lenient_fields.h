#pragma once
// Lenient reading of the small share records: an object read by field name
// (unknown members skipped) or an array holding the values in field order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::brenlow {

// The value of each field (null pointer when absent), or none when `value` is
// neither an object nor an array of at most `fields.size()` elements.
std::optional<std::vector<const nlohmann::ordered_json*>> lenient_fields(const nlohmann::ordered_json& value,
                                                                         const std::vector<std::string_view>& fields);

}  // namespace quarnelle::brenlow
