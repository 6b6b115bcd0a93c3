#pragma once
// The Anthropic message-event format: "message_start", "content_block_start",
// "content_block_delta", "message_delta" and "message_stop", the kind taken
// from the payload's "type" or else the event name.

#include <cstdint>
#include <optional>
#include <string>

#include "brenlow/stream/stream_dialect.h"

namespace quarnelle::brenlow {

class AnthropicStreamDialect final : public StreamDialect {
 public:
  bool read(std::string_view payload) override;
  const PayloadErrorMembers& error_members() const override { return event_.errors; }
  void apply(ReplyAssembler& reply, const std::string* event_name) override;

 private:
  // "message" when it is an object (message_start).
  struct MessageMembers {
    std::optional<std::string> model;
    std::optional<UsageReport> usage;
  };
  // "content_block" when it is an object.
  struct BlockMembers {
    bool is_object = false;
    std::optional<std::string> type;
    std::optional<std::string> text;
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> input;  // compact JSON of a non-empty "input" object
    std::optional<std::string> thinking;
  };
  // "delta" of content_block_delta and message_delta, when it is an object.
  struct DeltaMembers {
    bool is_object = false;
    std::optional<std::string> type;
    std::optional<std::string> text;
    std::optional<std::string> partial_json;
    std::optional<std::string> thinking;
    std::optional<std::string> stop_reason;
  };
  struct Event {
    PayloadErrorMembers errors;
    std::optional<std::string> type;
    std::optional<std::uint64_t> index;
    MessageMembers message;
    BlockMembers block;
    DeltaMembers delta;
    std::optional<UsageReport> usage;
  };

  bool read_message(PlainJsonCursor& json);
  bool read_block(PlainJsonCursor& json);
  bool read_delta(PlainJsonCursor& json);
  void apply_block_start(ReplyAssembler& reply);
  void apply_block_delta(ReplyAssembler& reply);

  Event event_;
};

}  // namespace quarnelle::brenlow
