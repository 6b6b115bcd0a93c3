#pragma once
// Reading a streamed chat reply: `stream_chat` sends the streamed request and
// `read_chat_stream` reads the 2xx body through the event-stream decoder,
// handing every delta to the caller's handler and turning the way the stream
// ended into the collected text or an `AppError` Provider value.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat.h"
#include "brenlow/protocol/chat_protocol.h"
#include "brenlow/stream/stream_types.h"
#include "shared/events.h"

namespace quarnelle::brenlow {

// The handler's answer for one delta.
enum class StreamFlow {
  Continue,  // go on
  Stop,      // the caller wants no more: the text so far is the answer
  Abort,     // stop reading and judge the stream as it ended
};

// handler(delta, collected text) -> flow; the handler appends what it wants kept.
using StreamHandler = std::function<StreamFlow(const StreamDelta&, std::string&)>;

// The common handler step: appends non-empty text, Abort on an Error delta,
// Continue otherwise. Callers wrap it to forward text to the front end.
StreamFlow collect_stream_text(const StreamDelta& delta, std::string& collected);

// What the front end receives: kind "delta", "done" or "error", and a text.
struct StreamEvent {
  std::string kind;
  std::string text;
};
StreamEvent make_delta_event(std::string text);
StreamEvent stream_done_event(std::string text);
StreamEvent stream_error_event(std::string text);
nlohmann::ordered_json serialize_stream_event(const StreamEvent& event);

// Emits {"kind","text"} under `event_name`; a failing sink is ignored.
void emit_stream_event(quarnelle::EventSink& sink, std::string_view event_name, const StreamEvent& event);

// Reads a 2xx response whose body has not been read. `abort` answering true,
// even while the vendor sends nothing, ends the read Cancelled.
Result<std::string> read_chat_stream(HttpResponse& response, ProviderProtocol protocol, const StreamHandler& handler,
                                     const AbortCheck& abort = {});

// Sends a streamed request (Anthropic or OpenAI style by the configuration)
// and reads it with `read_chat_stream`; `abort` gives it up (Cancelled) while
// it is sent, awaited or read, dropping the connection.
Result<std::string> stream_chat(const ChatProviderConfig& config, const std::vector<ChatMessage>& messages,
                                std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                const StreamHandler& handler, const AbortCheck& abort = {});

}  // namespace quarnelle::brenlow
