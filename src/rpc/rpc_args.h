#pragma once
// Readers of one RPC tool argument by its camelCase key. When the arguments
// are not a JSON object every key reads as absent. "Integer" means a JSON
// number written without fraction or exponent that fits a signed 64-bit
// integer (3.0, 1e3, "3" and values above INT64_MAX are not integers).
//
// A key a tool reads is never given in vain: an optional argument that is
// absent or null reads as absent, and one of another JSON type than the tool
// reads fails the call with "参数 {key} 必须是{kind}" (kind "error") before
// anything is looked up or written. The values are judged by the decoders the
// window's commands use (shared/json_decode/value_decoders.h), so both take
// the same values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "rpc/rpc_error.h"
#include "shared/json_decode/value_decoders.h"

namespace quarnelle::rpc {

using Args = nlohmann::ordered_json;

// The member, or null when absent or `args` is not an object.
const Args* find_arg(const Args& args, std::string_view key);

// A JSON integer in the signed 64-bit range.
std::optional<std::int64_t> json_i64(const Args& value);

// A string that is not blank after trimming; the text as sent.
// Missing, or not such a string: "缺少参数 {key}（非空字符串）".
RpcResult<std::string> require_str_arg(const Args& args, std::string_view key);
// Missing, or not an integer: "缺少参数 {key}（整数）".
RpcResult<std::int64_t> require_i64_arg(const Args& args, std::string_view key);

// How the wrong type of an argument read as T is named: "字符串", "整数",
// "非负整数", "布尔值", "字符串数组", "整数数组".
template <class T>
constexpr const char* argument_kind_word() {
  if constexpr (std::is_same_v<T, std::string>) return "字符串";
  else if constexpr (std::is_same_v<T, bool>) return "布尔值";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "整数";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "非负整数";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return "字符串数组";
  else {
    static_assert(std::is_same_v<T, std::vector<std::int64_t>>, "name the kind of this argument type");
    return "整数数组";
  }
}

// "参数 {key} 必须是{kind}".
RpcError wrong_argument_type(std::string_view key, std::string_view kind);

// Absent or null: absent; a value that decodes as T: the value; anything
// else: wrong_argument_type. A string is any string, the empty one too; a
// list takes only elements of its type.
template <class T>
RpcResult<std::optional<T>> opt_arg(const Args& args, std::string_view key) {
  const Args* value = find_arg(args, key);
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  auto decoded = decode_json_value<T>(*value);
  if (!decoded) return rpc_fail(wrong_argument_type(key, argument_kind_word<T>()));
  return std::optional<T>{std::move(*decoded)};
}

inline RpcResult<std::optional<std::string>> opt_str_arg(const Args& args, std::string_view key) {
  return opt_arg<std::string>(args, key);
}
inline RpcResult<std::optional<std::int64_t>> opt_i64_arg(const Args& args, std::string_view key) {
  return opt_arg<std::int64_t>(args, key);
}
// A non-negative integer up to UINT64_MAX.
inline RpcResult<std::optional<std::uint64_t>> opt_u64_arg(const Args& args, std::string_view key) {
  return opt_arg<std::uint64_t>(args, key);
}
// A non-negative integer that fits 32 bits (a count, a budget). Another type
// or a negative number: wrong_argument_type with "非负整数"; a larger number:
// with "不超过 4294967295 的非负整数" (never its low bits).
RpcResult<std::optional<std::uint32_t>> opt_u32_arg(const Args& args, std::string_view key);
inline RpcResult<std::optional<std::vector<std::string>>> opt_str_list_arg(const Args& args, std::string_view key) {
  return opt_arg<std::vector<std::string>>(args, key);
}
inline RpcResult<std::optional<bool>> opt_bool_arg(const Args& args, std::string_view key) {
  return opt_arg<bool>(args, key);
}
// A switch: `when_absent` when absent or null, else the JSON boolean given.
RpcResult<bool> flag_arg(const Args& args, std::string_view key, bool when_absent = false);

// The text itself when it has at most 32 characters, else its first 32
// followed by "…".
std::string truncate_with_ellipsis(std::string_view text);

// {"ok": true}
nlohmann::ordered_json ok_reply();
// {"id": id}
nlohmann::ordered_json id_reply(std::int64_t id);

}  // namespace quarnelle::rpc
