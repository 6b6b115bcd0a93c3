#pragma once
// Reads the members of a JSON object into a record, by the record's member
// names:
//
//   DecodeResult<CharacterInput> decode_record(const nlohmann::ordered_json& v,
//                                              RecordTag<CharacterInput>) {
//     RecordReader reader(v, "CharacterInput");
//     CharacterInput input;
//     reader.required("project_id", input.project_id);
//     reader.required("name", input.name);
//     reader.optional("role", input.role);        // std::optional member
//     reader.defaulted("tags", input.tags);       // absent keeps the default
//     return reader.finish(std::move(input));
//   }
//
// A value that is not an object fails with "invalid type: ..., expected
// struct {record name}". The first failure is kept and later reads are
// skipped; finish() answers it. Members that no read names are ignored.
//
// Records that may also be given as a JSON array of their fields in
// declaration order (null for an absent optional field) name their fields in
// that order to the reader; an array of another length fails with "invalid
// length {n}, expected struct {record name} with {m} elements". A record whose
// every field has a default may let the array stop early (ShortArrays::Allowed):
// the fields past its end are absent, and only a longer array fails, with
// "invalid length {n}, expected fewer elements in array".
//
// Thread-safety: one reader per decoding; it holds a reference to the value.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle {

enum class ShortArrays { Refused, Allowed };

class RecordReader {
 public:
  RecordReader(const nlohmann::ordered_json& value, std::string_view record_name);
  // Also accepts the array form, `fields` in declaration order.
  RecordReader(const nlohmann::ordered_json& value, std::string_view record_name,
               std::initializer_list<std::string_view> fields, ShortArrays short_arrays = ShortArrays::Refused);
  RecordReader(const nlohmann::ordered_json& value, std::string_view record_name, std::span<const std::string_view> fields,
               ShortArrays short_arrays = ShortArrays::Refused);

  // Absent: `missing field "{}"` (none for an optional member); null or a
  // wrong type: the mismatch.
  template <class T>
  void required(std::string_view field, T& out) {
    if (!error_.empty()) return;
    const auto* member = find(field);
    if (member == nullptr) {
      if constexpr (is_optional<T>::value) {
        out.reset();
      } else {
        error_ = missing_field_detail(value_, field);
      }
      return;
    }
    assign(decode_json_value<T>(*member), out);
  }

  // Absent or null gives none.
  template <class T>
  void optional(std::string_view field, std::optional<T>& out) {
    required(field, out);
  }

  // Absent leaves `out` at its default; present is read as T.
  template <class T>
  void defaulted(std::string_view field, T& out) {
    if (!error_.empty() || find(field) == nullptr) return;
    required(field, out);
  }

  bool ok() const { return error_.empty(); }
  const nlohmann::ordered_json* find(std::string_view field) const;

  template <class T>
  DecodeResult<T> finish(T record) {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    return record;
  }

 private:
  template <class T>
  void assign(DecodeResult<T> decoded, T& out) {
    if (decoded) {
      out = std::move(*decoded);
    } else {
      error_ = std::move(decoded.error());
    }
  }

  const nlohmann::ordered_json& value_;
  std::vector<std::string_view> positional_fields_;  // the array form only
  std::string error_;
};

}  // namespace quarnelle
