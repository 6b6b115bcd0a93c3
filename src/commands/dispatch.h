#pragma once
// The one entrance of the front end into the core.
//
// dispatch_command finds the command by its exact name in the command table,
// then either runs it in place (a synchronous command: decoded, run and
// answered before dispatch_command returns) or moves the call into a task on
// the handle's runtime (an asynchronous command: decoded, run and answered
// from that task). Every call is answered exactly once through its reply
// callback, also when the name is unknown or has no registered body: the
// dispatcher then answers the error "Command {} not found" itself and returns
// false.
//
// Thread-safety: may be called from any thread, any number of calls at once.
// The dispatcher keeps no state between calls and takes no lock of its own.

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "commands/command_reply.h"

namespace quarnelle {

struct AppState;

// One call from the front end, owned by the dispatcher once handed over.
struct CommandCall {
  std::string name;
  // Normally an object whose members are the arguments by key; parsed in
  // document order.
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  // The shell delivered a raw byte payload instead of JSON arguments.
  bool bytes_payload = false;
  ReplyCallback reply;
  // The caller takes an ok answer as JSON text (CommandReply::json_text) from
  // the commands that write one; it then sends that text on as it is.
  bool text_answer = false;
};

// True when a command of that name exists (a synchronous command has already
// answered; an asynchronous one will answer from its task). False when it does
// not: the call has been answered with "Command {} not found" as an error.
// `handle` may be null only for callers without a set-up (tests of the
// dispatcher); commands that need it then answer an argument error.
bool dispatch_command(const std::shared_ptr<AppHandle>& handle, AppState& state, CommandCall call);

// The same over another registry of bodies (tests of the dispatcher bind their
// own bodies to rows of the table).
class CommandRegistry;
bool dispatch_command_with(const CommandRegistry& registry, const std::shared_ptr<AppHandle>& handle,
                           AppState& state, CommandCall call);

// Blocking form for tests and tools: dispatches with the handle made with
// `state` by its set-up (find_app_handle; none for a state made on its own)
// and waits for the answer.
CommandReply invoke_command(AppState& state, std::string_view name, const nlohmann::ordered_json& args);

// The same as the window calls a command: the answer comes as JSON text where
// the command writes one (`CommandCall::text_answer`).
CommandReply invoke_command_as_window(AppState& state, std::string_view name, const nlohmann::ordered_json& args);

}  // namespace quarnelle
