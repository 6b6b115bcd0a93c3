#pragma once
// The detail texts of decoding failures. Callers and tests compare them byte
// for byte, so every decoder builds its failures here.
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle {

// "invalid type: {found}, expected {expected}", the found value described as
// the strict JSON reader does (`string "3"`, `floating point 3.5`, `array`).
std::string invalid_type_detail(const nlohmann::ordered_json& found, std::string_view expected);

// `missing field "{field}"`.
std::string missing_field_detail(const nlohmann::ordered_json& record, std::string_view field);

// "unknown variant `{found}`, expected `a`" / "... expected `a` or `b`" /
// "... expected one of `a`, `b`, `c`".
std::string unknown_variant_detail(std::string_view found, const std::vector<std::string_view>& expected);

}  // namespace quarnelle
