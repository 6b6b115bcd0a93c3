#pragma once
// The OpenAI-compatible chunk format: text, reasoning and tool calls in the
// "delta" (or "message") of the first element of "choices", "model", "usage"
// and the choice's "finish_reason".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/stream/stream_dialect.h"

namespace quarnelle::brenlow {

class OpenAiStreamDialect final : public StreamDialect {
 public:
  bool read(std::string_view payload) override;
  const PayloadErrorMembers& error_members() const override { return chunk_.errors; }
  void apply(ReplyAssembler& reply, const std::string* event_name) override;

 private:
  // One element of "tool_calls"; an element that is no object leaves all empty.
  struct ToolCallPart {
    std::optional<std::string> id;
    std::optional<std::uint64_t> index;
    std::optional<std::string> name;  // function.name
    std::string fragment;             // function.arguments: text, or compact JSON of an object or array
  };
  // A "delta" or "message" object.
  struct DeltaMembers {
    bool is_object = false;
    std::optional<std::string> reasoning_content;
    std::optional<std::string> reasoning;
    std::optional<std::string> content;
    bool has_tool_calls = false;  // "tool_calls" is an array
    std::vector<ToolCallPart> tool_calls;

    void clear();
  };
  struct Chunk {
    PayloadErrorMembers errors;
    std::optional<std::string> model;
    std::optional<UsageReport> usage;
    bool has_choice = false;  // "choices" is a non-empty array
    DeltaMembers delta;
    DeltaMembers message;
    std::optional<std::string> finish_reason;

    void clear_choice();
  };

  bool read_choice(PlainJsonCursor& json);
  bool read_delta(PlainJsonCursor& json, DeltaMembers& out);
  bool read_tool_call(PlainJsonCursor& json, ToolCallPart& out);
  bool read_function(PlainJsonCursor& json, ToolCallPart& out);
  void assemble_tool_calls(ReplyAssembler& reply, const std::vector<ToolCallPart>& calls);

  Chunk chunk_;
};

}  // namespace quarnelle::brenlow
