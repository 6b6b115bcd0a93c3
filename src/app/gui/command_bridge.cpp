// The shell's command calls handed to the core's dispatcher, and the core's
// events handed to the shell.

#include "app/gui/command_bridge.h"

#include <memory>

#include "commands/command_registry.h"
#include "commands/dispatch.h"

namespace quarnelle::gui {
namespace {

class ShellEventSink final : public EventSink {
 public:
  explicit ShellEventSink(ferrowick::shell::EventHub& hub) : hub_(hub) {}
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override { hub_.emit(name, payload); }

 private:
  ferrowick::shell::EventHub& hub_;
};

void dispatch_to_core(const std::shared_ptr<AppHandle>& handle, AppState& state, ferrowick::shell::CommandCall call) {
  // The reply outlives this call for asynchronous commands; the callback is
  // copyable, the shell's reply is not.
  auto reply = std::make_shared<ferrowick::shell::CallReply>(std::move(call.reply));
  CommandCall core_call;
  core_call.name = std::move(call.name);
  core_call.args = std::move(call.args);
  // Long answers (the works list) come as JSON text, sent on as they are.
  core_call.text_answer = true;
  core_call.reply = [reply](CommandReply answer) {
    if (answer.is_ok() && answer.is_text()) {
      reply->ok_json_text(std::move(answer.json_text));
    } else if (answer.is_ok()) {
      reply->ok(std::move(answer.value));
    } else {
      reply->error(std::move(answer.value));
    }
  };
  dispatch_command(handle, state, std::move(core_call));
}

bool hand_to_worker(GuiApp& app, ferrowick::shell::CommandCall call) {
  const bool known = command_is_registered(call.name);
  // The state lives until the process ends, and the worker is finished
  // before the database closes. A call refused after the end is released
  // unanswered by the core; its reply answers itself to a page that is gone.
  app.command_worker.post([handle = app.handle, state = app.state.get(), call = std::move(call)]() mutable {
    dispatch_to_core(handle, *state, std::move(call));
  });
  return known;
}

}  // namespace

std::shared_ptr<EventSink> shell_event_sink(ferrowick::shell::Shell& shell) {
  return std::make_shared<ShellEventSink>(shell.events());
}

ferrowick::shell::CommandHandler make_command_handler(GuiApp& app) {
  return [&app](ferrowick::shell::CommandCall call) {
    // No command runs before the database is open and the key loaded.
    if (!app.state) {
      app.calls_before_setup.push_back(std::move(call));
      return true;
    }
    return hand_to_worker(app, std::move(call));
  };
}

void run_calls_held_for_setup(GuiApp& app) {
  auto held = std::move(app.calls_before_setup);
  app.calls_before_setup.clear();
  for (auto& call : held) hand_to_worker(app, std::move(call));
}

}  // namespace quarnelle::gui
