#include "shared/json_decode/decode_errors.h"

#include <fmt/format.h>

#include "shared/strict_json.h"

namespace quarnelle {

std::string invalid_type_detail(const nlohmann::ordered_json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

std::string missing_field_detail(const nlohmann::ordered_json& record, std::string_view field) {
  return missing_json_member(record, field).text;
}

std::string unknown_variant_detail(std::string_view found, const std::vector<std::string_view>& expected) {
  std::string names;
  if (expected.size() == 2) {
    names = fmt::format("`{}` or `{}`", expected[0], expected[1]);
  } else {
    for (std::string_view name : expected) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", name);
    if (expected.size() > 2) names = "one of " + names;
  }
  return fmt::format("unknown variant `{}`, expected {}", input_excerpt(found), names);
}

}  // namespace quarnelle
