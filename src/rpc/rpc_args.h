#pragma once
// Readers of one RPC tool argument by its camelCase key. When the arguments
// are not a JSON object every key reads as absent. "Integer" means a JSON
// number written without fraction or exponent that fits a signed 64-bit
// integer (3.0, 1e3, "3" and values above INT64_MAX are not integers).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rpc/rpc_error.h"

namespace quarnelle::rpc {

using Args = nlohmann::ordered_json;

// The member, or null when absent or `args` is not an object.
const Args* find_arg(const Args& args, std::string_view key);

// A JSON integer in the signed 64-bit range.
std::optional<std::int64_t> json_i64(const Args& value);

// A string that is not blank after trimming; the text as sent.
// Missing: "缺少参数 {key}（非空字符串）".
RpcResult<std::string> require_str_arg(const Args& args, std::string_view key);
// Missing: "缺少参数 {key}（整数）".
RpcResult<std::int64_t> require_i64_arg(const Args& args, std::string_view key);
// Any string, also empty; anything else counts as absent.
std::optional<std::string> opt_str_arg(const Args& args, std::string_view key);
// An integer; anything else counts as absent.
std::optional<std::int64_t> opt_i64_arg(const Args& args, std::string_view key);
// Absent or null: absent; an integer; else "参数 {key} 必须是整数".
RpcResult<std::optional<std::int64_t>> strict_opt_i64_arg(const Args& args, std::string_view key);
// A non-negative integer up to UINT64_MAX; anything else counts as absent.
std::optional<std::uint64_t> opt_u64_arg(const Args& args, std::string_view key);
// The string elements of an array, in order; absent when not an array.
std::optional<std::vector<std::string>> opt_str_list_arg(const Args& args, std::string_view key);
// A JSON boolean; anything else counts as absent.
std::optional<bool> opt_bool_arg(const Args& args, std::string_view key);
// A switch that is on only when given as JSON true.
bool flag_default_false(const Args& args, std::string_view key);

// The text itself when it has at most 32 characters, else its first 32
// followed by "…".
std::string truncate_with_ellipsis(std::string_view text);

// {"ok": true}
nlohmann::ordered_json ok_reply();
// {"id": id}
nlohmann::ordered_json id_reply(std::int64_t id);

}  // namespace quarnelle::rpc
