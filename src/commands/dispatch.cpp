#include "commands/dispatch.h"

#include <exception>
#include <future>

#include <fmt/format.h>

#include "commands/command_registry.h"
#include "shared/command_error.h"
#include "shared/logging.h"

namespace quarnelle {
namespace {

// A body must not throw; should one do so anyway, the call is still answered
// once, as an internal failure.
CommandReply run_body(const CommandHandler& body, const CommandContext& call) {
  try {
    return body(call);
  } catch (const std::exception& error) {
    module_logger("quarnelle_lib::commands")->error("命令 {} 异常结束: {}", call.command, error.what());
    return CommandReply::error(into_invoke_error(to_command_error(AppError::custom(error.what()))));
  } catch (...) {
    module_logger("quarnelle_lib::commands")->error("命令 {} 异常结束", call.command);
    return CommandReply::error(into_invoke_error(to_command_error(AppError::custom("unknown failure"))));
  }
}

void run_and_answer(const CommandHandler& body, AppHandle* handle, AppState& state, const CommandCall& call) {
  CommandContext context{call.name, call.args, call.bytes_payload, state, handle, call.text_answer};
  auto reply = run_body(body, context);
  if (call.reply) call.reply(std::move(reply));
}

}  // namespace

std::string handle_not_managed_text(std::string_view command) {
  return argument_error_text("handle", command,
                             fmt::format("state not managed for key handle on command {}", command));
}

bool dispatch_command(const std::shared_ptr<AppHandle>& handle, AppState& state, CommandCall call) {
  return dispatch_command_with(command_registry(), handle, state, std::move(call));
}

bool dispatch_command_with(const CommandRegistry& registry, const std::shared_ptr<AppHandle>& handle,
                           AppState& state, CommandCall call) {
  auto position = find_command_position(call.name);
  const CommandHandler* body = position ? registry.body_at(*position) : nullptr;
  if (body == nullptr) {
    if (call.reply) call.reply(CommandReply::error(nlohmann::ordered_json(command_not_found_text(call.name))));
    return false;
  }
  if (command_table()[*position].mode == CommandMode::sync) {
    run_and_answer(*body, handle.get(), state, call);
    return true;
  }
  if (!handle) {
    if (call.reply) call.reply(CommandReply::argument_error(handle_not_managed_text(call.name)));
    return true;
  }
  // The task owns the call; nobody waits for it or cancels it through the
  // runtime. The state outlives every task (its owner stops the runtime first).
  handle->runtime().spawn([body, handle, &state, call = std::move(call)] {
    run_and_answer(*body, handle.get(), state, call);
  });
  return true;
}

namespace {

CommandReply invoke_and_wait(AppState& state, std::string_view name, const nlohmann::ordered_json& args,
                             bool text_answer) {
  auto answer = std::make_shared<std::promise<CommandReply>>();
  auto future = answer->get_future();
  CommandCall call{.name = std::string(name),
                   .args = args,
                   .bytes_payload = false,
                   .reply = [answer](CommandReply reply) { answer->set_value(std::move(reply)); },
                   .text_answer = text_answer};
  dispatch_command(find_app_handle(state), state, std::move(call));
  return future.get();
}

}  // namespace

CommandReply invoke_command(AppState& state, std::string_view name, const nlohmann::ordered_json& args) {
  return invoke_and_wait(state, name, args, false);
}

CommandReply invoke_command_as_window(AppState& state, std::string_view name, const nlohmann::ordered_json& args) {
  return invoke_and_wait(state, name, args, true);
}

const char* command_reply_kind_name(CommandReplyKind kind) {
  switch (kind) {
    case CommandReplyKind::ok: return "ok";
    case CommandReplyKind::error: return "error";
    case CommandReplyKind::argument_error: return "argument_error";
  }
  return "error";
}

}  // namespace quarnelle
