#pragma once
// The one answer of a command call, as the front end receives it:
//   ok              the result (null for a command without one), or, for a
//                   call that takes answers as text, possibly `json_text`;
//   error           the CommandError object of a failed body, or a JSON
//                   string for the few commands that fail with plain text
//                   and for an unknown command ("Command {} not found");
//   argument_error  the JSON string "invalid args `{}` for command `{}`: {}".

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace quarnelle {

enum class CommandReplyKind { ok, error, argument_error };

struct CommandReply {
  CommandReplyKind kind = CommandReplyKind::ok;
  nlohmann::ordered_json value;
  // An ok answer already written as JSON text (`value` is then null). Only a
  // call that asked for it (CommandCall::text_answer) receives one, and only
  // from a command whose long answer is cheaper written directly.
  std::string json_text;

  static CommandReply ok(nlohmann::ordered_json result) {
    return {CommandReplyKind::ok, std::move(result), {}};
  }
  static CommandReply ok_text(std::string json_text) {
    return {CommandReplyKind::ok, nullptr, std::move(json_text)};
  }
  static CommandReply error(nlohmann::ordered_json error_value) {
    return {CommandReplyKind::error, std::move(error_value), {}};
  }
  static CommandReply argument_error(std::string text) {
    return {CommandReplyKind::argument_error, nlohmann::ordered_json(std::move(text)), {}};
  }

  bool is_ok() const { return kind == CommandReplyKind::ok; }
  bool is_text() const { return !json_text.empty(); }
};

// "ok", "error", "argument_error".
const char* command_reply_kind_name(CommandReplyKind kind);

// Receives the answer of one call; invoked exactly once, from the dispatching
// thread (synchronous commands) or a runtime worker (asynchronous ones).
using ReplyCallback = std::function<void(CommandReply)>;

}  // namespace quarnelle
