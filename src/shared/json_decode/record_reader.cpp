#include "shared/json_decode/record_reader.h"

#include <fmt/format.h>

#include "shared/strict_json.h"

namespace quarnelle {

RecordReader::RecordReader(const nlohmann::ordered_json& value, std::string_view record_name) : value_(value) {
  if (!value.is_object()) error_ = invalid_type_detail(value, fmt::format("struct {}", record_name));
}

const nlohmann::ordered_json* RecordReader::find(std::string_view field) const {
  return find_json_member(value_, field);
}

}  // namespace quarnelle
