#pragma once
// What a streamed reply has said so far, whatever the vendor's dialect: the
// content blocks (text and tool calls) by block index, the reasoning, the
// model, the usage, the stop reason, the end marker and the first error. The
// dialects read their payloads and tell the assembler; it keeps the blocks
// consistent and emits the deltas that the changes produce.
//
// Thread-safety: one assembler per stream, used by one thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brenlow/stream/stream_types.h"

namespace quarnelle::brenlow {

// The counts of one usage object: each member that holds an integer of at
// least 0, by name; anything else reads as absent.
struct UsageReport {
  std::optional<std::uint64_t> prompt_tokens;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> completion_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
};

class ReplyAssembler {
 public:
  // `serial` numbers the stream in generated tool-call ids.
  explicit ReplyAssembler(std::string serial) : serial_(std::move(serial)) {}

  const std::string& serial() const { return serial_; }

  // Where the deltas go until the next call (the current feed or finish).
  void set_output(std::vector<StreamDelta>* out) { out_ = out; }

  // The end marker was seen, or an error recorded: later payloads are ignored.
  bool closed() const { return done_ || error_.has_value(); }
  void mark_done() { done_ = true; }
  // Records the stream's (first) error and emits an Error delta.
  void record_error(std::string message);

  void set_model(std::string model) { model_ = std::move(model); }
  void set_stop_reason(StopReason reason) { stop_reason_ = std::move(reason); }
  // Counts from the first key of each list whose value is not zero:
  // prompt/input, completion/output, and with `cache_counts` the two cache
  // counts. Emits Usage when the input or output count changed.
  void update_usage(const UsageReport& report, bool cache_counts);

  // Creates an empty Text block at `index` unless a block is there.
  void open_text_block(std::uint64_t index);
  // Appends to the Text block at `index` (created when absent) and emits
  // Text; empty text, or a tool call at that index, does nothing.
  void append_text(std::uint64_t index, std::string text);
  void append_reasoning(std::string text);
  // Creates the tool call at `index` when absent, takes an id and a name it
  // lacks, appends the fragment, and announces the call (ToolCallStart, then
  // its arguments so far) once it has a name and an id or arguments; a known
  // call's later fragments are emitted as ToolArgs. A Text block at `index`
  // is left alone.
  void update_tool_call(std::uint64_t index, const std::optional<std::string>& id,
                        const std::optional<std::string>& name, std::string_view fragment);

  // The id of the tool call at `index`; null when there is none.
  const std::string* tool_call_id_at(std::uint64_t index) const;
  // The index of the tool call with this id.
  std::optional<std::uint64_t> tool_call_index_with_id(std::string_view id) const;
  // One more than the largest tool-call index, or 1.
  std::uint64_t next_tool_call_index() const;

  // Ends the reply into `summary` (outcome already set): with a complete
  // reply, announces the calls still waiting and emits Finish; then fills the
  // content list, reasoning, model and usage.
  void close(StreamSummary& summary);

  bool done() const { return done_; }
  const std::optional<std::string>& error() const { return error_; }
  bool has_stop_reason() const { return stop_reason_.has_value(); }
  bool has_blocks() const { return !blocks_.empty(); }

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

  void announce(std::uint64_t index, ToolCallBlock& block);
  std::string generated_tool_call_id(std::uint64_t index) const;

  std::string serial_;
  std::map<std::uint64_t, ContentBlock> blocks_;
  std::string reasoning_;
  std::optional<std::string> model_;
  std::optional<std::string> error_;
  std::optional<StopReason> stop_reason_;
  TokenUsage usage_;
  bool done_ = false;
  std::vector<StreamDelta>* out_ = nullptr;
};

}  // namespace quarnelle::brenlow
