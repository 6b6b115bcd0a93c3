#pragma once
// The records of a decoded event stream: deltas, stop reasons, outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::brenlow {

struct StopReason {
  enum class Kind { EndTurn, ToolUse, MaxTokens, StopSequence, Refusal, PauseTurn, Other };
  Kind kind = Kind::EndTurn;
  std::string other;  // the text of Other

  bool operator==(const StopReason&) const = default;
};

// "end_turn", "tool_use", ... (exact); any other text gives Other(text).
StopReason parse_stop_reason(std::string_view text);

struct TokenUsage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  std::uint32_t cache_creation_input_tokens = 0;
  std::uint32_t cache_read_input_tokens = 0;
};

namespace delta {
struct Text {
  std::uint64_t index = 0;
  std::string text;
};
struct Reasoning {
  std::string text;
};
struct ToolCallStart {
  std::string id;
  std::string name;
  std::uint64_t index = 0;
};
struct ToolArgs {
  std::uint64_t index = 0;
  std::string fragment;
};
struct Usage {
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
};
struct Finish {
  StopReason stop_reason;
};
struct Error {
  std::string message;
};
}  // namespace delta

using StreamDelta = std::variant<delta::Text, delta::Reasoning, delta::ToolCallStart, delta::ToolArgs,
                                 delta::Usage, delta::Finish, delta::Error>;

struct StreamOutcome {
  enum class Kind { Complete, Truncated, Cancelled, Failed, NotEventStream };
  Kind kind = Kind::Truncated;
  std::string text;  // Failed: the message; NotEventStream: the body
};

// Debug name of an outcome kind ("Cancelled").
const char* stream_outcome_debug_name(StreamOutcome::Kind kind);

struct StreamSummary {
  std::vector<StreamDelta> deltas;  // produced by the finish step
  StreamOutcome outcome;
  std::string reasoning;
  std::optional<std::string> model;
  std::vector<nlohmann::ordered_json> content;  // {"type":"text",...} / {"type":"tool_use",...}
  std::optional<StopReason> stop_reason;       // only with Complete
  TokenUsage usage;
  std::uint64_t skipped_frames = 0;
};

}  // namespace quarnelle::brenlow
