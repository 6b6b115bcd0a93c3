#include "server/message_reader.h"

#include <unordered_set>
#include <vector>

namespace quarnelle::mcp {
namespace {

using nlohmann::json;

// Follows the parser's events, keeping the keys met in every object that is
// the arguments of a tool call or lies inside them.
class ArgumentKeyWatch {
 public:
  explicit ArgumentKeyWatch(std::optional<std::string>& repeated) : repeated_(repeated) {}

  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        frames_.push_back({event == json::parse_event_t::object_start, opens_inside_arguments(), {}, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case json::parse_event_t::key:
        note_key(parsed.get_ref<const std::string&>());
        break;
      case json::parse_event_t::value:
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool object = false;
    bool inside_arguments = false;
    std::string current_key;
    std::unordered_set<std::string> keys;  // kept inside the arguments only
  };

  // Whether the container that starts now is params.arguments of the message
  // or lies within it.
  bool opens_inside_arguments() const {
    if (frames_.empty()) return false;
    if (frames_.back().inside_arguments) return true;
    return frames_.size() == 2 && frames_[0].object && frames_[0].current_key == "params" && frames_[1].object &&
           frames_[1].current_key == "arguments";
  }

  void note_key(const std::string& key) {
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    frame.current_key = key;
    if (frame.inside_arguments && !frame.keys.insert(key).second && !repeated_) repeated_ = key;
  }

  std::optional<std::string>& repeated_;
  std::vector<Frame> frames_;
};

}  // namespace

ReadMessage read_message(std::string_view line) {
  ReadMessage message;
  ArgumentKeyWatch watch(message.repeated_argument_key);
  message.value = json::parse(
      line, [&watch](int depth, json::parse_event_t event, json& parsed) { return watch(depth, event, parsed); },
      /*allow_exceptions=*/false);
  return message;
}

}  // namespace quarnelle::mcp
