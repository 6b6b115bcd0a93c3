#pragma once
// Forwarding a streamed reply to the front end as it arrives: every text
// piece that is not empty is kept and sent at once as a "delta" StreamEvent
// under the task's event name; an error piece stops the reading (the reader
// then reports the stream's error). Used by the streamed writing tasks.
//
// One forwarder serves one attempt on one thread. It keeps one event payload
// and only replaces its text for each piece, so that forwarding a piece costs
// no allocation once the text buffer has grown to the pieces' size.

#include <string>
#include <string_view>

#include "brenlow/stream/stream_reader.h"
#include "shared/events.h"

#include <nlohmann/json.hpp>

namespace quarnelle::ai {

class StreamForwarder {
 public:
  StreamForwarder(EventSink& events, std::string_view event_name);
  // It points into its own payload: hand it on by reference (std::ref).
  StreamForwarder(const StreamForwarder&) = delete;
  StreamForwarder& operator=(const StreamForwarder&) = delete;

  brenlow::StreamFlow operator()(const brenlow::StreamDelta& delta, std::string& collected);

  // Whether any text has arrived.
  bool text_arrived() const { return text_arrived_; }

 private:
  EventSink* events_;
  std::string_view event_name_;
  bool text_arrived_ = false;
  nlohmann::ordered_json payload_;  // {"kind":"delta","text":…}
  std::string* payload_text_;       // the text member of payload_
};

}  // namespace quarnelle::ai
