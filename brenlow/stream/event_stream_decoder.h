#pragma once
// Decoder of a streamed chat reply (server-sent events) in the OpenAI-compatible
// chunk format or the Anthropic message-event format. Fed chunk by chunk (a
// chunk may end anywhere, inside a line or a multi-byte character), it yields
// typed deltas; finishing it yields a summary whose outcome tells whether the
// reply ended properly, failed, was cut off or was no event stream at all.
// It never fails and does no I/O. One decoder serves exactly one reply and
// belongs to one thread; only the process-wide stream serial is shared.
//
// It is put together from three parts: the event-stream framing
// (event_stream_framer.h), the vendor's dialect of payloads (stream_dialect.h)
// and the reply they build (reply_assembler.h). Here live the payload rules
// all dialects share: "[DONE]" ends the reply, a payload that is not JSON is
// counted and skipped (an event whose joined data lines are not JSON is read
// line by line), an error payload fails the reply, and nothing is read after
// the end or an error.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/protocol/chat_protocol.h"
#include "brenlow/stream/event_stream_framer.h"
#include "brenlow/stream/reply_assembler.h"
#include "brenlow/stream/stream_dialect.h"
#include "brenlow/stream/stream_types.h"

namespace quarnelle::brenlow {

class StreamDecoder {
 public:
  explicit StreamDecoder(ProviderProtocol protocol);

  // The deltas produced by these bytes, in order.
  std::vector<StreamDelta> feed(std::string_view bytes);
  // Ends the reply; call once, when the body has ended.
  StreamSummary finish() &&;

  std::uint64_t skipped_frames() const { return skipped_frames_; }
  const std::string& serial() const { return reply_.serial(); }

 private:
  enum class PayloadKind { EndMarker, Json, Invalid };

  void handle_event(const ServerSentEvent& event);
  PayloadKind read_payload(std::string_view payload);
  void apply_payload(PayloadKind kind, std::string_view payload, const std::string* event_name);

  EventStreamFramer framer_;
  std::unique_ptr<StreamDialect> dialect_;
  ReplyAssembler reply_;
  std::uint64_t skipped_frames_ = 0;
};

// Functional forms named as the protocol description names them.
inline StreamDecoder new_stream_decoder(ProviderProtocol protocol) { return StreamDecoder(protocol); }
inline std::vector<StreamDelta> feed_stream_bytes(StreamDecoder& decoder, std::string_view bytes) {
  return decoder.feed(bytes);
}
inline StreamSummary finish_stream_decoder(StreamDecoder&& decoder) { return std::move(decoder).finish(); }

}  // namespace quarnelle::brenlow
