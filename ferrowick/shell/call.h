#pragma once
// One command call from the page and the handle that answers it. A call is
// answered exactly once: the first answer wins, later ones are ignored, and a
// reply dropped without an answer answers "Command {} not found" itself (the
// shell's answer to an unknown name). Replies may be answered from any thread.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrowick::shell {

class CallReply {
 public:
  // Receives the outcome once: success with a JSON value, or failure with a
  // JSON error value (a CommandError object or a plain string).
  using Sink = std::function<void(bool ok, nlohmann::ordered_json value)>;
  // Receives a success already written as JSON text, to pass on as it is.
  using TextSink = std::function<void(std::string json_text)>;

  CallReply();
  CallReply(std::string command, Sink sink, TextSink text_sink = nullptr);
  CallReply(CallReply&&) noexcept;
  CallReply& operator=(CallReply&&) noexcept;
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;
  ~CallReply();

  void ok(nlohmann::ordered_json value);
  // Success with a value already written as JSON text (one JSON value); a
  // reply without a text sink parses it and answers the value.
  void ok_json_text(std::string json_text);
  void error(nlohmann::ordered_json value);
  bool answered() const;

 private:
  struct State;
  void answer(bool ok, nlohmann::ordered_json value);
  std::unique_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  nlohmann::ordered_json args = nlohmann::ordered_json::object();
  std::string window_label;
  CallReply reply;
};

// The application's command handler: takes the call; false when no command has
// that name (the call is then answered "Command {} not found").
using CommandHandler = std::function<bool(CommandCall call)>;

}  // namespace ferrowick::shell
