#include "services/ai/stream_forwarding.h"

namespace quarnelle::ai {

StreamForwarder::StreamForwarder(EventSink& events, std::string_view event_name)
    : events_(&events),
      event_name_(event_name),
      payload_(brenlow::serialize_stream_event(brenlow::make_delta_event(std::string()))),
      payload_text_(&payload_["text"].get_ref<std::string&>()) {}

brenlow::StreamFlow StreamForwarder::operator()(const brenlow::StreamDelta& delta, std::string& collected) {
  const auto* text = std::get_if<brenlow::delta::Text>(&delta);
  if (text == nullptr || text->text.empty()) return brenlow::collect_stream_text(delta, collected);
  collected += text->text;
  text_arrived_ = true;
  payload_text_->assign(text->text);
  try {
    events_->emit(event_name_, payload_);
  } catch (...) {
    // A front end that cannot be reached must not end the stream.
  }
  return brenlow::StreamFlow::Continue;
}

}  // namespace quarnelle::ai
