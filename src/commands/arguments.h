#pragma once
// Argument decoding shared by every command.
//
// A call's arguments are one JSON object; each parameter is read by its key
// (camelCase: `projectId`, `srcPath`; members inside a record argument keep
// the record's snake_case names). A failure is reported to the front end as
// the JSON string "invalid args `{key}` for command `{command}`: {detail}";
// only the first failing parameter is reported and the body does not run.
//
// Types and their JSON (see decode_json_value below):
//   std::string                 a JSON string (empty allowed)
//   integer types               a JSON integer within the type's range
//                               (3.0, 3.5 and "3" are not integers)
//   double                      any JSON number
//   bool                        true or false
// (the scalars are read by the strict JSON reader's exact-type rules)
//   std::vector<T>              a JSON array of T
//   std::optional<T>            absent or null gives none; else as T
//   nlohmann::ordered_json      any value, untouched
//   records                     a JSON object read by the record's field
//                               names (define decode_record, see RecordReader)
// A required parameter that is absent fails with "command {} missing required
// key {}"; null counts as absent only for optional types.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/strict_json.h"

namespace quarnelle {

class AppHandle;
struct AppState;

// One call as its handler sees it.
struct CommandContext {
  std::string_view command;
  const nlohmann::ordered_json& args;
  // The shell delivered raw bytes instead of a JSON object; every argument
  // read from JSON then fails.
  bool bytes_payload = false;
  AppState& state;
  // The application handle of the call; null only when invoke_command finds
  // no handle registered for the state.
  AppHandle* handle = nullptr;
};

// What a decoder receives for one parameter.
struct ArgumentRequest {
  std::string_view command;
  std::string_view key;
  const CommandContext& call;
};

// A decoder's answer: the value, or the detail text of the failure.
template <class T>
using DecodeResult = std::expected<T, std::string>;
// A parameter's answer: the value, or the complete argument-error text.
template <class T>
using ArgumentResult = std::expected<T, std::string>;

// "invalid args `{key}` for command `{command}`: {detail}"
std::string argument_error_text(std::string_view key, std::string_view command, std::string_view detail);

// "invalid type: {found}, expected {expected}", the found value described as
// the strict JSON reader does (`string "3"`, `floating point 3.5`, `array`).
std::string invalid_type_detail(const nlohmann::ordered_json& found, std::string_view expected);

// The member `key` of the call's argument object, or null when the arguments
// are not an object or have no such member.
const nlohmann::ordered_json* lookup_argument_value(const nlohmann::ordered_json& args, std::string_view key);

// ---------------------------------------------------------------------------
// Records. A record type T becomes decodable by defining, in T's namespace,
//   DecodeResult<T> decode_record(const nlohmann::ordered_json& value, RecordTag<T>);
// usually written with RecordReader:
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
template <class T>
struct RecordTag {};

template <class T>
concept DecodableRecord = requires(const nlohmann::ordered_json& value) {
  { decode_record(value, RecordTag<T>{}) } -> std::same_as<DecodeResult<T>>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// Decodes one JSON value as T (the rules in the header comment).
template <class T>
DecodeResult<T> decode_json_value(const nlohmann::ordered_json& value);

namespace argument_detail {

// The detail of a scalar read by the strict JSON reader's exact-type rules.
template <class T>
DecodeResult<T> decode_scalar(const nlohmann::ordered_json& value) {
  auto read = read_json_as<T>(value);
  if (!read) return std::unexpected(std::move(read.error().text));
  return std::move(*read);
}

}  // namespace argument_detail

template <class T>
DecodeResult<T> decode_json_value(const nlohmann::ordered_json& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = decode_json_value<typename T::value_type>(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, double> || std::is_integral_v<T>) {
    return argument_detail::decode_scalar<T>(value);
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "an array"));
    T items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto item = decode_json_value<typename T::value_type>(element);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  } else {
    static_assert(DecodableRecord<T>, "define decode_record(const ordered_json&, RecordTag<T>) for this type");
    return decode_record(value, RecordTag<T>{});
  }
}

// Reads the parameter `request.key` of the call as T. Errors carry the
// complete argument-error text.
template <class T>
ArgumentResult<T> decode_argument(const ArgumentRequest& request) {
  auto failure = [&](std::string_view detail) {
    return std::unexpected(argument_error_text(request.key, request.command, detail));
  };
  constexpr bool optional_type = is_optional<T>::value;
  if (request.key.empty() && !optional_type) {
    return failure(fmt::format("command {} has an argument with no name with a non-optional value",
                               request.command));
  }
  if (request.call.bytes_payload) {
    return failure(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               request.command, request.key));
  }
  const nlohmann::ordered_json* value = lookup_argument_value(request.call.args, request.key);
  if (value == nullptr) {
    if constexpr (optional_type) {
      return T{};
    } else {
      return failure(fmt::format("command {} missing required key {}", request.command, request.key));
    }
  }
  auto decoded = decode_json_value<T>(*value);
  if (!decoded) return failure(decoded.error());
  return std::move(*decoded);
}

// The decoders of the argument types, by name.
ArgumentResult<std::string> decode_text_argument(const ArgumentRequest& request);
ArgumentResult<std::optional<std::string>> decode_optional_text_argument(const ArgumentRequest& request);
ArgumentResult<std::int64_t> decode_integer_argument(const ArgumentRequest& request);
ArgumentResult<std::optional<std::int64_t>> decode_optional_integer_argument(const ArgumentRequest& request);
ArgumentResult<double> decode_number_argument(const ArgumentRequest& request);
ArgumentResult<bool> decode_flag_argument(const ArgumentRequest& request);
ArgumentResult<std::optional<bool>> decode_optional_flag_argument(const ArgumentRequest& request);
ArgumentResult<std::vector<std::string>> decode_text_list_argument(const ArgumentRequest& request);
ArgumentResult<std::vector<std::int64_t>> decode_integer_list_argument(const ArgumentRequest& request);
ArgumentResult<std::optional<std::vector<std::int64_t>>> decode_optional_integer_list_argument(
    const ArgumentRequest& request);

// ---------------------------------------------------------------------------
// Reads the members of a record argument by name. The first failure is kept
// and later reads are skipped; finish() answers it. Members that no read
// names are ignored.
class RecordReader {
 public:
  RecordReader(const nlohmann::ordered_json& value, std::string_view record_name);

  // Absent: `missing field "{}"`; null or a wrong type: the mismatch.
  template <class T>
  void required(std::string_view field, T& out) {
    if (!error_.empty()) return;
    const auto* member = find(field);
    if (member == nullptr) {
      if constexpr (is_optional<T>::value) {
        out.reset();
      } else {
        error_ = missing_field_detail(field);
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
  std::string missing_field_detail(std::string_view field) const;

  template <class T>
  void assign(DecodeResult<T> decoded, T& out) {
    if (decoded) {
      out = std::move(*decoded);
    } else {
      error_ = std::move(decoded.error());
    }
  }

  const nlohmann::ordered_json& value_;
  std::string error_;
};

}  // namespace quarnelle
