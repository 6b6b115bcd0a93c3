#pragma once
// The per-call side of argument decoding: finding a command's argument by its
// key and wording the argument errors. The values themselves are decoded by
// the shared decoding kit (shared/json_decode/), the same decoders the RPC
// tools use; a record argument's decoder sits beside its record.
//
// A call's arguments are one JSON object; each parameter is read by its key
// (camelCase: `projectId`, `srcPath`; members inside a record argument keep
// the record's snake_case names). A failure is reported to the front end as
// the JSON string "invalid args `{key}` for command `{command}`: {detail}";
// only the first failing parameter is reported and the body does not run.
// A required parameter that is absent fails with "command {} missing required
// key {}"; null counts as absent only for optional types (the value rules are
// in shared/json_decode/value_decoders.h).

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_reader.h"
#include "shared/json_decode/value_decoders.h"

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
  // The caller takes an ok answer as JSON text when the command writes one.
  bool text_answer = false;
};

// What a decoder receives for one parameter.
struct ArgumentRequest {
  std::string_view command;
  std::string_view key;
  const CommandContext& call;
};

// A parameter's answer: the value, or the complete argument-error text.
template <class T>
using ArgumentResult = std::expected<T, std::string>;

// "invalid args `{key}` for command `{command}`: {detail}"
std::string argument_error_text(std::string_view key, std::string_view command, std::string_view detail);

// The member `key` of the call's argument object, or null when the arguments
// are not an object or have no such member.
const nlohmann::ordered_json* lookup_argument_value(const nlohmann::ordered_json& args, std::string_view key);

// What an absent parameter gives: a failure, or T's default value (none for
// std::optional<T>, which is how optional parameters are read). A parameter
// read with a default treats null as absent too.
enum class WhenAbsent { fail, default_value };

// Reads the parameter `request.key` of the call as T. Errors carry the
// complete argument-error text.
template <class T>
ArgumentResult<T> decode_argument(const ArgumentRequest& request,
                                  WhenAbsent when_absent = is_optional<T>::value ? WhenAbsent::default_value
                                                                                 : WhenAbsent::fail) {
  auto failure = [&](std::string_view detail) {
    return std::unexpected(argument_error_text(request.key, request.command, detail));
  };
  const bool may_be_absent = when_absent == WhenAbsent::default_value;
  if (request.key.empty() && !may_be_absent) {
    return failure(fmt::format("command {} has an argument with no name with a non-optional value",
                               request.command));
  }
  if (request.call.bytes_payload) {
    return failure(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               request.command, request.key));
  }
  const nlohmann::ordered_json* value = lookup_argument_value(request.call.args, request.key);
  if (value == nullptr || (may_be_absent && value->is_null())) {
    if (may_be_absent) return T{};
    return failure(fmt::format("command {} missing required key {}", request.command, request.key));
  }
  auto decoded = decode_json_value<T>(*value);
  if (!decoded) return failure(decoded.error());
  return std::move(*decoded);
}

}  // namespace quarnelle
