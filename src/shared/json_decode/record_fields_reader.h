#pragma once
// The strict reader of a record with a field table (record_fields.h), by the
// table's JSON names, with RecordReader's texts (record_reader.h):
//
//   DecodeResult<ChapterInput> decode_record(const nlohmann::ordered_json& v, RecordTag<ChapterInput>) {
//     return read_record_fields<ChapterInput>(v);
//   }
//
// A required field reads with RecordReader::required, a defaulted one with
// RecordReader::defaulted. Records whose table allows the array form also
// accept an array of their fields in table order.

#include <initializer_list>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_reader.h"
#include "shared/record_fields.h"

namespace quarnelle {

namespace record_fields_detail {

template <class R>
constexpr ArrayForm array_form_of() {
  if constexpr (requires { RecordFields<R>::array_form; }) {
    return RecordFields<R>::array_form;
  } else {
    return ArrayForm::refused;
  }
}

template <class R>
std::vector<std::string_view> field_keys() {
  std::vector<std::string_view> keys;
  keys.reserve(field_count<R>());
  for_each_field<R>([&](const auto& field) { keys.push_back(field.key); });
  return keys;
}

}  // namespace record_fields_detail

template <HasRecordFields R>
DecodeResult<R> read_record_fields(const nlohmann::ordered_json& value) {
  using namespace record_fields_detail;
  constexpr ArrayForm form = array_form_of<R>();
  RecordReader reader = [&] {
    if constexpr (form == ArrayForm::refused) {
      return RecordReader(value, RecordFields<R>::name);
    } else {
      return RecordReader(value, RecordFields<R>::name, field_keys<R>(),
                          form == ArrayForm::may_stop_early ? ShortArrays::Allowed : ShortArrays::Refused);
    }
  }();
  R record;
  for_each_field<R>([&](const auto& field) {
    if (field.presence == FieldPresence::defaulted) {
      reader.defaulted(field.key, field.of(record));
    } else {
      reader.required(field.key, field.of(record));
    }
  });
  return reader.finish(std::move(record));
}

}  // namespace quarnelle
