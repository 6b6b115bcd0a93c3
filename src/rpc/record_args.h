#pragma once
// Reads an RPC tool's flat camelCase arguments into a record with a field
// table (shared/record_fields.h), with the readers of rpc_args.h:
//
//   member type                    required field        defaulted field
//   std::string                    require_str_arg       opt_str_arg, else kept
//   std::int64_t                   require_i64_arg       opt_i64_arg, else kept
//   bool                           -                     flag_arg (absent: false)
//   std::optional<std::string>     opt_str_arg           opt_str_arg
//   std::optional<std::int64_t>    opt_i64_arg           opt_i64_arg
//   std::optional<bool>            opt_bool_arg          opt_bool_arg
//   std::optional<vector<string>>  opt_str_list_arg      opt_str_list_arg
//   std::vector<std::string>       -                     opt_str_list_arg, else kept
//
// Fields are read in table order, so the first missing or mistyped field is
// the one named in the answer. read_given_record_args reads over a record
// that already holds values (an edit of a stored one): an absent argument
// keeps the field's value, whatever its presence in the table. A field marked `not_an_rpc_argument` is left at
// its default: a tool that reads such an argument, or reads one otherwise,
// reads it itself after this. A field of another member type that is not so
// marked does not compile.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rpc/rpc_args.h"
#include "rpc/rpc_error.h"
#include "shared/optional_value.h"
#include "shared/record_fields.h"
#include "shared/text_case.h"

namespace quarnelle::rpc {

namespace record_args_detail {

// The member types read_field reads (the table above).
template <class T>
inline constexpr bool plain_argument = std::is_same_v<T, std::string> || std::is_same_v<T, std::int64_t> ||
                                       std::is_same_v<T, bool> || std::is_same_v<T, std::vector<std::string>>;
template <class T>
inline constexpr bool readable_member = plain_argument<T>;
template <class T>
inline constexpr bool readable_member<std::optional<T>> = plain_argument<T>;

// The field's argument name; a member type the readers cannot read does not
// compile.
template <class Field>
std::string argument_key(const Field& field) {
  static_assert(readable_member<typename Field::Member>,
                "an RPC argument is read as string, int64, bool, vector<string> or an optional of one of them; "
                "mark a field of another type not_an_rpc_argument and let the tool read it");
  return field.rpc_key.empty() ? camel_case(field.key) : std::string(field.rpc_key);
}

// Reads one field; answers the error of a missing or mistyped argument.
template <class Field, class R>
std::optional<RpcError> read_field(const Field& field, const Args& args, R& record) {
  using Member = typename Field::Member;
  const std::string key = argument_key(field);
  Member& out = field.of(record);
  const bool required = field.presence == FieldPresence::required;
  if constexpr (std::is_same_v<Member, std::string> || std::is_same_v<Member, std::int64_t>) {
    if (required) {
      auto value = [&] {
        if constexpr (std::is_same_v<Member, std::string>) return require_str_arg(args, key);
        else return require_i64_arg(args, key);
      }();
      if (!value) return std::move(value.error());
      out = std::move(*value);
      return std::nullopt;
    }
    auto value = opt_arg<Member>(args, key);
    if (!value) return std::move(value.error());
    if (*value) out = std::move(**value);
  } else if constexpr (std::is_same_v<Member, bool>) {
    auto value = flag_arg(args, key);
    if (!value) return std::move(value.error());
    out = *value;
  } else if constexpr (is_optional<Member>::value) {
    auto value = opt_arg<typename Member::value_type>(args, key);
    if (!value) return std::move(value.error());
    out = std::move(*value);
  } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
    auto value = opt_str_list_arg(args, key);
    if (!value) return std::move(value.error());
    if (*value) out = std::move(**value);
  }
  return std::nullopt;
}

// Reads one field when its argument is given; answers the error of a
// mistyped argument.
template <class Field, class R>
std::optional<RpcError> read_given_field(const Field& field, const Args& args, R& record) {
  using Member = typename Field::Member;
  auto value = opt_arg<optional_value_t<Member>>(args, argument_key(field));
  if (!value) return std::move(value.error());
  if (*value) field.of(record) = std::move(**value);
  return std::nullopt;
}

// Calls read(field) for each argument field of R in table order but those
// `set_apart` names, until one answers an error.
template <HasRecordFields R, class Read>
RpcStatus read_argument_fields(std::initializer_list<std::string_view> set_apart, Read&& read) {
  std::optional<RpcError> error;
  all_field_positions<R>([&](auto position) {
    constexpr const auto& field = field_at<R, decltype(position)::value>;
    if constexpr (!field.rpc_argument) {
      return true;
    } else {
      for (std::string_view name : set_apart)
        if (field.key == name) return true;
      error = read(field);
      return !error.has_value();
    }
  });
  if (error) return rpc_fail(std::move(*error));
  return {};
}

}  // namespace record_args_detail

template <HasRecordFields R>
RpcResult<R> read_record_args(const Args& args) {
  R record;
  RpcStatus read = record_args_detail::read_argument_fields<R>(
      {}, [&](const auto& field) { return record_args_detail::read_field(field, args, record); });
  if (!read) return rpc_fail(std::move(read.error()));
  return record;
}

// The given arguments over `record`, in table order; the fields `set_apart`
// names are not read.
template <HasRecordFields R>
RpcStatus read_given_record_args(const Args& args, R& record, std::initializer_list<std::string_view> set_apart = {}) {
  return record_args_detail::read_argument_fields<R>(
      set_apart, [&](const auto& field) { return record_args_detail::read_given_field(field, args, record); });
}

}  // namespace quarnelle::rpc
