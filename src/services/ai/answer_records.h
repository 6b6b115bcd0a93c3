#pragma once
// Reading the records of a model's JSON answer strictly: the answer (already
// cleaned of code fences) must be one JSON value with nothing but white space
// around it, a key given twice in one object makes it unreadable, keys that
// name no field are skipped and a missing field keeps its default. Errors are
// Json AppErrors whose text names the cause and its line and column; the
// tasks quote that text when even the repaired answer cannot be read.
//
// Thread-safety: pure functions.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/strict_json.h"

namespace quarnelle::ai {

// Reads a text field when present; it must be a JSON string.
Status read_text_field(const nlohmann::ordered_json& object, std::string_view key, std::string& out,
                       const StrictJsonDocument* document);
// Reads a list of texts when present; it must be an array of strings.
Status read_text_list_field(const nlohmann::ordered_json& object, std::string_view key,
                            std::vector<std::string>& out, const StrictJsonDocument* document);
// Reads a boolean when present; it must be true or false.
Status read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out,
                       const StrictJsonDocument* document);

// The answer as one object read by `read_object(object, &document)`.
template <class T, class ReadObject>
Result<T> read_answer_object(std::string_view text, ReadObject read_object) {
  QN_TRY(auto document, parse_strict_json_document(text));
  QN_CHECK(require_json_object(document.value(), &document));
  return read_object(document.value(), &document);
}

// The answer as an array of objects, each read by `read_object`.
template <class T, class ReadObject>
Result<std::vector<T>> read_answer_array(std::string_view text, ReadObject read_object) {
  QN_TRY(auto document, parse_strict_json_document(text));
  const auto& value = document.value();
  if (!value.is_array())
    return fail(AppError::json(fmt::format("invalid type: {}, expected a sequence{}", describe_json_value(value),
                                           json_position_suffix(&document, value))));
  std::vector<T> records;
  records.reserve(value.size());
  for (const auto& element : value) {
    QN_CHECK(require_json_object(element, &document));
    QN_TRY(auto record, read_object(element, &document));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace quarnelle::ai
