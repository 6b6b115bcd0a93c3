#include "shared/json_decode/record_reader.h"

#include <cstddef>

#include <fmt/format.h>

#include "shared/strict_json.h"

namespace quarnelle {

RecordReader::RecordReader(const nlohmann::ordered_json& value, std::string_view record_name) : value_(value) {
  if (!value.is_object()) error_ = invalid_type_detail(value, fmt::format("struct {}", record_name));
}

RecordReader::RecordReader(const nlohmann::ordered_json& value, std::string_view record_name,
                           std::initializer_list<std::string_view> fields, ShortArrays short_arrays)
    : RecordReader(value, record_name, std::span<const std::string_view>(fields.begin(), fields.size()), short_arrays) {}

RecordReader::RecordReader(const nlohmann::ordered_json& value, std::string_view record_name,
                           std::span<const std::string_view> fields, ShortArrays short_arrays)
    : value_(value) {
  if (value.is_object()) return;
  if (!value.is_array()) {
    error_ = invalid_type_detail(value, fmt::format("struct {}", record_name));
  } else if (short_arrays == ShortArrays::Allowed && value.size() > fields.size()) {
    error_ = fmt::format("invalid length {}, expected fewer elements in array", value.size());
  } else if (short_arrays == ShortArrays::Refused && value.size() != fields.size()) {
    error_ = fmt::format("invalid length {}, expected struct {} with {} elements", value.size(), record_name,
                         fields.size());
  } else {
    // Fields past a short array's end are absent.
    positional_fields_.assign(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(value.size()));
  }
}

const nlohmann::ordered_json* RecordReader::find(std::string_view field) const {
  if (!value_.is_array()) return find_json_member(value_, field);
  for (std::size_t i = 0; i < positional_fields_.size(); ++i)
    if (positional_fields_[i] == field) return &value_[i];
  return nullptr;
}

}  // namespace quarnelle
