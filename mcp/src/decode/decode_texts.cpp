#include "decode/decode_texts.h"

#include <charconv>

#include <fmt/format.h>

#include "shared/debug_quote.h"

namespace quarnelle::mcp {

std::string float_text(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::string sign;
  if (!scientific.empty() && scientific.front() == '-') {
    sign = "-";
    scientific.remove_prefix(1);
  }
  const auto e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // digits = d1 d2 ... dn, value = 0.d1d2...dn * 10^(exponent + 1)
  const int point = exponent + 1;
  std::string text;
  if (point <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    text = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return sign + text;
}

std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_value(value), expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_field(std::string_view key, const RecordDef& record) {
  const auto& fields = record.fields;
  if (fields.empty()) return fmt::format("unknown field `{}`, there are no fields", key);
  if (fields.size() == 1) return fmt::format("unknown field `{}`, expected `{}`", key, fields[0].name);
  if (fields.size() == 2) {
    return fmt::format("unknown field `{}`, expected `{}` or `{}`", key, fields[0].name, fields[1].name);
  }
  std::string names;
  for (const FieldDef& field : fields) {
    if (!names.empty()) names += ", ";
    names += fmt::format("`{}`", field.name);
  }
  return fmt::format("unknown field `{}`, expected one of {}", key, names);
}

}  // namespace quarnelle::mcp
