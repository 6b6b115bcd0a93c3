#include "ferrowick/shell/call.h"

#include <atomic>

#include "shared/command_error.h"

namespace ferrowick::shell {

struct CallReply::State {
  std::string command;
  Sink sink;
  TextSink text_sink;
  std::atomic<bool> answered{false};
};

CallReply::CallReply() = default;

CallReply::CallReply(std::string command, Sink sink, TextSink text_sink) : state_(std::make_unique<State>()) {
  state_->command = std::move(command);
  state_->sink = std::move(sink);
  state_->text_sink = std::move(text_sink);
}

CallReply::CallReply(CallReply&& other) noexcept : state_(std::move(other.state_)) {}

CallReply& CallReply::operator=(CallReply&& other) noexcept {
  if (this != &other) {
    if (state_ && !state_->answered) answer(false, quarnelle::command_not_found_text(state_->command));
    state_ = std::move(other.state_);
  }
  return *this;
}

CallReply::~CallReply() {
  if (state_ && !state_->answered) answer(false, quarnelle::command_not_found_text(state_->command));
}

void CallReply::ok(nlohmann::ordered_json value) { answer(true, std::move(value)); }
void CallReply::ok_json_text(std::string json_text) {
  if (!state_) return;
  if (!state_->text_sink) {
    answer(true, nlohmann::ordered_json::parse(json_text, nullptr, false));
    return;
  }
  if (state_->answered.exchange(true)) return;
  state_->text_sink(std::move(json_text));
}

void CallReply::error(nlohmann::ordered_json value) { answer(false, std::move(value)); }

bool CallReply::answered() const { return !state_ || state_->answered; }

void CallReply::answer(bool ok, nlohmann::ordered_json value) {
  if (!state_) return;
  if (state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(ok, std::move(value));
}

}  // namespace ferrowick::shell
