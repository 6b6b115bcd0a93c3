#include "decode/argument_decoder.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "decode/decode_texts.h"

namespace quarnelle::mcp {
namespace {

using nlohmann::json;
template <typename T>
using Decoded = std::expected<T, std::string>;
// An empty optional: the field was not given.
using FieldSlot = std::optional<DecodedValue>;

Decoded<DecodedRecord> decode_nested(const RecordDef& record, const json& value);

Decoded<json> decode_i64(const json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(invalid_value(value, "i64"));
    }
    return json(value.get<std::int64_t>());
  }
  if (value.is_number_integer()) return value;
  return std::unexpected(invalid_type(value, "i64"));
}

Decoded<json> decode_u32(const json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(invalid_value(value, "u32"));
    }
    return value;
  }
  if (value.is_number_integer()) return std::unexpected(invalid_value(value, "u32"));
  return std::unexpected(invalid_type(value, "u32"));
}

Decoded<json> decode_text(const json& value) {
  if (value.is_string()) return value;
  return std::unexpected(invalid_type(value, "a string"));
}

Decoded<json> decode_flag(const json& value) {
  if (value.is_boolean()) return value;
  return std::unexpected(invalid_type(value, "a boolean"));
}

template <typename ElementDecoder>
Decoded<json> decode_list(const json& value, ElementDecoder decode_element) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  json list = json::array();
  for (const json& element : value) {
    auto decoded = decode_element(element);
    if (!decoded) return std::unexpected(decoded.error());
    list.push_back(std::move(*decoded));
  }
  return list;
}

Decoded<FieldSlot> decode_record_list(const FieldDef& field, const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  DecodedValue decoded;
  for (const json& element : value) {
    auto record = decode_nested(*field.record, element);
    if (!record) return std::unexpected(record.error());
    decoded.records.push_back(std::move(*record));
  }
  return FieldSlot(std::move(decoded));
}

Decoded<FieldSlot> as_slot(Decoded<json> scalar) {
  if (!scalar) return std::unexpected(scalar.error());
  return FieldSlot(DecodedValue{std::move(*scalar), {}});
}

// One member's value by its field's form. Null is "not given" for the optional
// forms and a type error for every other form.
Decoded<FieldSlot> decode_field(const FieldDef& field, const json& value) {
  const bool optional = !is_required(field.form) && field.form != FieldForm::TextEmpty &&
                        field.form != FieldForm::TextsEmpty;
  if (optional && value.is_null()) return FieldSlot();
  switch (field.form) {
    case FieldForm::Int64:
    case FieldForm::Int64Opt:
    case FieldForm::Int64OptNoDefault:
      return as_slot(decode_i64(value));
    case FieldForm::Uint32Opt:
      return as_slot(decode_u32(value));
    case FieldForm::Text:
    case FieldForm::TextOpt:
    case FieldForm::TextEmpty:
      return as_slot(decode_text(value));
    case FieldForm::TextsEmpty:
    case FieldForm::TextsOpt:
      return as_slot(decode_list(value, decode_text));
    case FieldForm::FlagOpt:
      return as_slot(decode_flag(value));
    case FieldForm::Int64s:
      return as_slot(decode_list(value, decode_i64));
    case FieldForm::Records:
    case FieldForm::RecordsOpt:
    case FieldForm::RecordsOptNoDefault:
      return decode_record_list(field, value);
  }
  return std::unexpected(std::string("unsupported field form"));
}

// Puts the empty default into a field that has one; false when the field is
// required and so cannot be left unset.
bool fill_absent(const FieldDef& field, FieldSlot& slot) {
  if (field.form == FieldForm::TextEmpty) {
    slot = DecodedValue{json(""), {}};
  } else if (field.form == FieldForm::TextsEmpty) {
    slot = DecodedValue{json::array(), {}};
  }
  return !is_required(field.form);
}

Decoded<DecodedRecord> decode_map(const RecordDef& record, const json& object) {
  DecodedRecord decoded{&record, std::vector<FieldSlot>(record.fields.size())};
  std::vector<bool> met(record.fields.size(), false);
  for (const auto& [key, value] : object.items()) {
    const FieldDef* field = record.find_field(key);
    if (field == nullptr) {
      if (record.strict) return std::unexpected(unknown_field(key, record));
      continue;
    }
    const auto index = static_cast<std::size_t>(field - record.fields.data());
    auto slot = decode_field(*field, value);
    if (!slot) return std::unexpected(slot.error());
    decoded.values[index] = std::move(*slot);
    met[index] = true;
  }
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (!met[i] && !fill_absent(record.fields[i], decoded.values[i])) {
      return std::unexpected(missing_field(record.fields[i].name));
    }
  }
  return decoded;
}

Decoded<DecodedRecord> decode_sequence(const RecordDef& record, const json& array) {
  DecodedRecord decoded{&record, std::vector<FieldSlot>(record.fields.size())};
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    const FieldDef& field = record.fields[i];
    if (i < array.size()) {
      auto slot = decode_field(field, array[i]);
      if (!slot) return std::unexpected(slot.error());
      decoded.values[i] = std::move(*slot);
    } else if (!fill_absent(field, decoded.values[i])) {
      return std::unexpected(invalid_length(
          i, fmt::format("struct {} with {} elements", record.name, record.fields.size())));
    }
  }
  if (array.size() > record.fields.size()) {
    return std::unexpected(invalid_length(array.size(), "fewer elements in array"));
  }
  return decoded;
}

Decoded<DecodedRecord> decode_nested(const RecordDef& record, const json& value) {
  if (value.is_object()) return decode_map(record, value);
  if (value.is_array()) return decode_sequence(record, value);
  return std::unexpected(invalid_type(value, "struct " + record.name));
}

}  // namespace

std::expected<DecodedRecord, std::string> decode_tool_arguments(const RecordDef& record,
                                                                const nlohmann::json& arguments) {
  return decode_map(record, arguments);
}

}  // namespace quarnelle::mcp
