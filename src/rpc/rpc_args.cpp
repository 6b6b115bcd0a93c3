#include "rpc/rpc_args.h"

#include <limits>

#include "rpc/argument_reads.h"
#include "shared/unicode.h"

namespace quarnelle::rpc {

const Args* find_arg(const Args& args, std::string_view key) {
  ArgumentReadLog::note(key);
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

std::optional<std::int64_t> json_i64(const Args& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

RpcResult<std::string> require_str_arg(const Args& args, std::string_view key) {
  const Args* value = find_arg(args, key);
  if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (!is_blank(text)) return text;
  }
  return rpc_fail(RpcError::error(fmt::format("缺少参数 {}（非空字符串）", key)));
}

RpcResult<std::int64_t> require_i64_arg(const Args& args, std::string_view key) {
  const Args* value = find_arg(args, key);
  if (value) {
    if (auto id = json_i64(*value)) return *id;
  }
  return rpc_fail(RpcError::error(fmt::format("缺少参数 {}（整数）", key)));
}

RpcError wrong_argument_type(std::string_view key, std::string_view kind) {
  return RpcError::error(fmt::format("参数 {} 必须是{}", key, kind));
}

RpcResult<std::optional<std::uint32_t>> opt_u32_arg(const Args& args, std::string_view key) {
  auto wide = opt_u64_arg(args, key);
  if (!wide) return rpc_fail(std::move(wide.error()));
  if (!*wide) return std::optional<std::uint32_t>{};
  if (**wide > std::numeric_limits<std::uint32_t>::max())
    return rpc_fail(wrong_argument_type(key, "不超过 4294967295 的非负整数"));
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(**wide)};
}

RpcResult<bool> flag_arg(const Args& args, std::string_view key, bool when_absent) {
  auto given = opt_bool_arg(args, key);
  if (!given) return rpc_fail(std::move(given.error()));
  return given->value_or(when_absent);
}

std::string truncate_with_ellipsis(std::string_view text) {
  constexpr std::size_t kLimit = 32;
  if (count_scalar_values(text) <= kLimit) return std::string(text);
  return std::string(take_scalar_values(text, kLimit)) + "…";
}

nlohmann::ordered_json ok_reply() { return nlohmann::ordered_json{{"ok", true}}; }

nlohmann::ordered_json id_reply(std::int64_t id) { return nlohmann::ordered_json{{"id", id}}; }

}  // namespace quarnelle::rpc
