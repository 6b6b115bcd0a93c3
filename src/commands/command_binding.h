#pragma once
// Turning a typed command body into a handler of the dispatcher.
//
//   registry.add("get_config", bind_command(get_config, param::db, param::arg<std::string>("key")));
//
// The handler decodes the parameters in the order given, answers the first
// failure as an argument error without running the body, and otherwise calls
// the body with the decoded values and answers its outcome
// (reply_with_result). Parameters are listed in the body's parameter order,
// so a service function binds directly:
//   param::state            AppState&
//   param::db               database::Database& (the state's database)
//   param::cipher           const KeyCipher& (the state's key cipher)
//   param::cancel_registry  CancelRegistry& (the state's cancel flags)
//   param::handle           AppHandle& of the call
//   param::data_dir         const std::filesystem::path&, the handle's data directory
//   param::clock            Clock&, the clock of the handle's runtime
//   param::arg<T>(key)      the JSON argument `key` decoded as T (absent: an
//                           error, or none for std::optional<T>)
//   param::arg_or_default<T>(key)  the same, but absent or null gives T{}
// The handle, data directory and clock fail as an argument error on a call
// without a handle (only tests of the dispatcher make such calls).
//
// A body returns one of:
//   Result<T> / Status                      failure answered as CommandError
//   std::expected<T, CommandError>          a body that builds its own record
//   std::expected<T, std::string>           failure answered as a JSON string
//   T (a value that cannot fail), or void   void answers null
// T is converted with nlohmann's to_json for ordered_json (records keep their
// declaration order); a std::optional<T> result answers null for none. For a
// call that takes text answers, a T with a `write_json(JsonTextWriter&, const
// T&)` (or a vector of such) is written straight to text instead: the same
// JSON without building the tree.

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "commands/command_reply.h"
#include "commands/command_signature.h"
#include "core/app_handle.h"
#include "core/state.h"
#include "runtime/clock.h"
#include "shared/app_error.h"
#include "shared/command_error.h"
#include "shared/json_text_writer.h"

namespace quarnelle {

using CommandHandler = std::function<CommandReply(const CommandContext&)>;

// How a call takes an ok answer: always as a JSON value, or as JSON text
// from the commands that can write it directly (CommandReply::json_text).
enum class AnswerForm { value, text };

namespace param {

// A parameter taken from the call rather than from its JSON arguments:
// `from` answers the object, or null when the call has no handle.
struct StateParam {
  using value_type = std::reference_wrapper<AppState>;
  static AppState* from(const CommandContext& call) { return &call.state; }
};
struct DatabaseParam {
  using value_type = std::reference_wrapper<database::Database>;
  static database::Database* from(const CommandContext& call) { return &call.state.db; }
};
struct CipherParam {
  using value_type = std::reference_wrapper<const KeyCipher>;
  static const KeyCipher* from(const CommandContext& call) { return &call.state.cipher; }
};
struct CancelRegistryParam {
  using value_type = std::reference_wrapper<CancelRegistry>;
  static CancelRegistry* from(const CommandContext& call) { return &call.state.cancel_flags; }
};
struct HandleParam {
  using value_type = std::reference_wrapper<AppHandle>;
  static AppHandle* from(const CommandContext& call) { return call.handle; }
};
struct DataDirParam {
  using value_type = std::reference_wrapper<const std::filesystem::path>;
  static const std::filesystem::path* from(const CommandContext& call) {
    return call.handle == nullptr ? nullptr : &call.handle->data_dir();
  }
};
struct ClockParam {
  using value_type = std::reference_wrapper<Clock>;
  static Clock* from(const CommandContext& call) {
    return call.handle == nullptr ? nullptr : &call.handle->runtime().clock();
  }
};

// A parameter read from the JSON arguments by `key`.
template <class T>
struct ArgParam {
  using value_type = T;
  std::string_view key;
  WhenAbsent when_absent = is_optional<T>::value ? WhenAbsent::default_value : WhenAbsent::fail;
};

inline constexpr StateParam state{};
inline constexpr DatabaseParam db{};
inline constexpr CipherParam cipher{};
inline constexpr CancelRegistryParam cancel_registry{};
inline constexpr HandleParam handle{};
inline constexpr DataDirParam data_dir{};
inline constexpr ClockParam clock{};
template <class T>
constexpr ArgParam<T> arg(std::string_view key) {
  return ArgParam<T>{key};
}
template <class T>
constexpr ArgParam<T> arg_or_default(std::string_view key) {
  return ArgParam<T>{key, WhenAbsent::default_value};
}

}  // namespace param

// Answers a failed handle look-up: the call has no handle registered.
std::string handle_not_managed_text(std::string_view command);

namespace binding_detail {

template <class Param>
concept CallParam = requires(const CommandContext& call) {
  Param::from(call);
};

template <CallParam Param>
bool decode_param(const Param&, const CommandContext& call, std::optional<typename Param::value_type>& out,
                  std::string& error) {
  auto* object = Param::from(call);
  if (object == nullptr) {
    error = handle_not_managed_text(call.command);
    return false;
  }
  out.emplace(*object);
  return true;
}

template <class T>
bool decode_param(const param::ArgParam<T>& spec, const CommandContext& call, std::optional<T>& out,
                  std::string& error) {
  auto decoded = decode_argument<T>(ArgumentRequest{call.command, spec.key, call}, spec.when_absent);
  if (!decoded) {
    error = std::move(decoded.error());
    return false;
  }
  out.emplace(std::move(*decoded));
  return true;
}

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

CommandReply serialization_failure(const char* what);

// True when every text of `json` (keys included) is valid UTF-8, which is
// when writing it out cannot fail.
bool writes_out(const nlohmann::ordered_json& json);

template <class T>
concept writes_json_text = requires(JsonTextWriter& out, const T& value) {
  write_json(out, value);
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr bool has_json_text() {
  if constexpr (is_vector<T>::value) return writes_json_text<typename T::value_type>;
  else return writes_json_text<T>;
}

// The value as JSON text; false when a text in it is not valid UTF-8.
template <class T>
bool write_json_text(const T& value, std::string& text) {
  JsonTextWriter out;
  out.value(value);
  if (out.failed()) return false;
  text = std::move(out).text();
  return true;
}

template <class T>
CommandReply serialize_success(const T& value, AnswerForm form);

template <class T>
CommandReply serialize_success(const std::optional<T>& value, AnswerForm form) {
  if (!value) return CommandReply::ok(nullptr);
  return serialize_success(*value, form);
}

// A value of one of several types answers as the one it holds.
template <class... T>
CommandReply serialize_success(const std::variant<T...>& value, AnswerForm form) {
  return std::visit([&](const auto& held) { return serialize_success(held, form); }, value);
}

template <class T>
CommandReply serialize_success(const T& value, AnswerForm form) {
  if constexpr (has_json_text<T>()) {
    // Text that cannot be written goes the tree's way, which answers the
    // writer's message.
    std::string text;
    if (form == AnswerForm::text && write_json_text(value, text)) return CommandReply::ok_text(std::move(text));
  }
  try {
    nlohmann::ordered_json json = value;
    // Text that is not valid UTF-8 only fails when written out; find it here
    // so that the front end gets the writer's message rather than nothing.
    if (!writes_out(json)) (void)json.dump();
    return CommandReply::ok(std::move(json));
  } catch (const nlohmann::json::exception& error) {
    return serialization_failure(error.what());
  }
}

}  // namespace binding_detail

// Answers a command's outcome (the forms in the header comment).
template <class Outcome>
CommandReply reply_with_result(Outcome&& outcome, AnswerForm form = AnswerForm::value) {
  using Plain = std::remove_cvref_t<Outcome>;
  if constexpr (binding_detail::is_expected<Plain>::value) {
    using Error = typename Plain::error_type;
    if (!outcome) {
      if constexpr (std::is_same_v<Error, AppError>) {
        return CommandReply::error(into_invoke_error(to_command_error(std::move(outcome).error())));
      } else if constexpr (std::is_same_v<Error, CommandError>) {
        return CommandReply::error(into_invoke_error(outcome.error()));
      } else {
        static_assert(std::is_convertible_v<Error, std::string>, "plain-text failures only");
        return CommandReply::error(nlohmann::ordered_json(std::string(std::move(outcome).error())));
      }
    }
    if constexpr (std::is_void_v<typename Plain::value_type>) {
      return CommandReply::ok(nullptr);
    } else {
      return binding_detail::serialize_success(*outcome, form);
    }
  } else {
    return binding_detail::serialize_success(outcome, form);
  }
}

// A command's handler together with what it takes and answers (for the
// front end's generated catalogue). It is called as its handler is.
struct BoundCommand {
  CommandHandler handler;
  CommandSignature signature;
  CommandReply operator()(const CommandContext& call) const { return handler(call); }
};

namespace binding_detail {

template <class Param>
void describe_param(const Param&, CommandSignature&) {}  // taken from the call, not the arguments

template <class T>
void describe_param(const param::ArgParam<T>& spec, CommandSignature& out) {
  out.arguments.push_back({std::string(spec.key), describe_kind<T>(&out.argument_records, RecordUse::argument),
                           spec.when_absent == WhenAbsent::default_value});
}

template <class Outcome>
struct answered {
  using type = Outcome;
};
template <class T, class E>
struct answered<std::expected<T, E>> {
  using type = T;
};

}  // namespace binding_detail

template <class Body, class... Params>
BoundCommand bind_command(Body body, Params... params) {
  BoundCommand bound;
  (binding_detail::describe_param(params, bound.signature), ...);
  using Outcome = std::remove_cvref_t<std::invoke_result_t<const Body&, typename Params::value_type&&...>>;
  bound.signature.result_kind =
      describe_kind<typename binding_detail::answered<Outcome>::type>(&bound.signature.result_records);
  bound.handler = [body = std::move(body),
                   specs = std::make_tuple(params...)](const CommandContext& call) -> CommandReply {
    std::tuple<std::optional<typename Params::value_type>...> values;
    std::string error;
    bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (binding_detail::decode_param(std::get<I>(specs), call, std::get<I>(values), error) && ...);
    }
    (std::index_sequence_for<Params...>{});
    if (!decoded) return CommandReply::argument_error(std::move(error));
    return std::apply(
        [&](auto&... value) -> CommandReply {
          using Outcome = std::invoke_result_t<const Body&, typename Params::value_type&&...>;
          if constexpr (std::is_void_v<Outcome>) {
            body(std::move(*value)...);
            return CommandReply::ok(nullptr);
          } else {
            return reply_with_result(body(std::move(*value)...),
                                     call.text_answer ? AnswerForm::text : AnswerForm::value);
          }
        },
        values);
  };
  return bound;
}

}  // namespace quarnelle
