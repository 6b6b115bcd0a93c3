#include "commands/arguments.h"

namespace quarnelle {

using Json = nlohmann::ordered_json;

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string invalid_type_detail(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

const Json* lookup_argument_value(const Json& args, std::string_view key) {
  return find_json_member(args, key);
}

ArgumentResult<std::string> decode_text_argument(const ArgumentRequest& request) {
  return decode_argument<std::string>(request);
}
ArgumentResult<std::optional<std::string>> decode_optional_text_argument(const ArgumentRequest& request) {
  return decode_argument<std::optional<std::string>>(request);
}
ArgumentResult<std::int64_t> decode_integer_argument(const ArgumentRequest& request) {
  return decode_argument<std::int64_t>(request);
}
ArgumentResult<std::optional<std::int64_t>> decode_optional_integer_argument(const ArgumentRequest& request) {
  return decode_argument<std::optional<std::int64_t>>(request);
}
ArgumentResult<double> decode_number_argument(const ArgumentRequest& request) {
  return decode_argument<double>(request);
}
ArgumentResult<bool> decode_flag_argument(const ArgumentRequest& request) {
  return decode_argument<bool>(request);
}
ArgumentResult<std::optional<bool>> decode_optional_flag_argument(const ArgumentRequest& request) {
  return decode_argument<std::optional<bool>>(request);
}
ArgumentResult<std::vector<std::string>> decode_text_list_argument(const ArgumentRequest& request) {
  return decode_argument<std::vector<std::string>>(request);
}
ArgumentResult<std::vector<std::int64_t>> decode_integer_list_argument(const ArgumentRequest& request) {
  return decode_argument<std::vector<std::int64_t>>(request);
}
ArgumentResult<std::optional<std::vector<std::int64_t>>> decode_optional_integer_list_argument(
    const ArgumentRequest& request) {
  return decode_argument<std::optional<std::vector<std::int64_t>>>(request);
}

RecordReader::RecordReader(const Json& value, std::string_view record_name) : value_(value) {
  if (!value.is_object()) error_ = invalid_type_detail(value, fmt::format("struct {}", record_name));
}

const Json* RecordReader::find(std::string_view field) const { return find_json_member(value_, field); }

std::string RecordReader::missing_field_detail(std::string_view field) const {
  return missing_json_member(value_, field).text;
}

}  // namespace quarnelle
