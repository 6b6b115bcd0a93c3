#pragma once
// Decoder of a streamed chat reply (server-sent events) in the OpenAI-compatible
// chunk format or the Anthropic message-event format. Fed chunk by chunk (a
// chunk may end anywhere, inside a line or a multi-byte character), it yields
// typed deltas; finishing it yields a summary whose outcome tells whether the
// reply ended properly, failed, was cut off or was no event stream at all.
// It never fails and does no I/O. One decoder serves exactly one reply and
// belongs to one thread; only the process-wide stream serial is shared.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat_protocol.h"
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
  const std::string& serial() const { return serial_; }

 private:
  struct TextBlock {
    std::string text;
  };
  struct ToolCallBlock {
    std::string id;
    std::string name;
    std::string arguments;
    bool announced = false;
  };
  using ContentBlock = std::variant<TextBlock, ToolCallBlock>;
  enum class PayloadKind { EndMarker, Json, Invalid };
  struct Payload {
    PayloadKind kind = PayloadKind::Invalid;
    nlohmann::ordered_json value;
  };

  void cut_lines(bool final);
  void handle_line(std::string_view raw_line);
  void mark_seen();
  void dispatch_event();
  static Payload parse_payload(std::string_view text);
  // `event_name` is null when the event named none.
  void apply_payload(const Payload& payload, const std::string* event_name);
  std::optional<std::string> error_text_of(const nlohmann::ordered_json& value, const std::string* event_name) const;
  void apply_openai(const nlohmann::ordered_json& value);
  void apply_anthropic(const nlohmann::ordered_json& value, const std::string* event_name);
  void assemble_openai_tool_calls(const nlohmann::ordered_json& calls);
  void append_text(std::uint64_t index, std::string_view text);
  void append_reasoning(std::string_view text);
  void update_tool_call(std::uint64_t index, const std::optional<std::string>& id,
                        const std::optional<std::string>& name, std::string_view fragment);
  void announce(std::uint64_t index, ToolCallBlock& block);
  void update_usage(const nlohmann::ordered_json& usage);
  std::uint64_t next_tool_call_index() const;
  std::optional<std::uint64_t> tool_call_index_with_id(std::string_view id) const;
  std::string generated_tool_call_id(std::uint64_t index) const;

  std::string serial_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ already searched for a terminator
  // The data lines of the event being collected, joined with LF, and where
  // each line ends in that text (their count is the number of lines).
  std::string data_text_;
  std::vector<std::size_t> data_line_ends_;
  std::string raw_text_;
  std::string reasoning_;
  std::string event_name_;
  bool has_event_name_ = false;
  std::optional<std::string> model_;
  std::optional<std::string> error_;
  std::optional<StopReason> stop_reason_;
  std::map<std::uint64_t, ContentBlock> blocks_;
  TokenUsage usage_;
  std::uint64_t skipped_frames_ = 0;
  ProviderProtocol protocol_;
  bool first_line_ = true;
  bool seen_ = false;
  bool done_ = false;
  std::vector<StreamDelta>* out_ = nullptr;  // deltas of the current feed/finish
};

// Functional forms named as the protocol description names them.
inline StreamDecoder new_stream_decoder(ProviderProtocol protocol) { return StreamDecoder(protocol); }
inline std::vector<StreamDelta> feed_stream_bytes(StreamDecoder& decoder, std::string_view bytes) {
  return decoder.feed(bytes);
}
inline StreamSummary finish_stream_decoder(StreamDecoder&& decoder) { return std::move(decoder).finish(); }

}  // namespace quarnelle::brenlow
