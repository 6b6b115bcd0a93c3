#include "brenlow/stream/stream_types.h"

namespace quarnelle::brenlow {

StopReason parse_stop_reason(std::string_view text) {
  if (text == "end_turn") return {StopReason::Kind::EndTurn, {}};
  if (text == "tool_use") return {StopReason::Kind::ToolUse, {}};
  if (text == "max_tokens") return {StopReason::Kind::MaxTokens, {}};
  if (text == "stop_sequence") return {StopReason::Kind::StopSequence, {}};
  if (text == "refusal") return {StopReason::Kind::Refusal, {}};
  if (text == "pause_turn") return {StopReason::Kind::PauseTurn, {}};
  return {StopReason::Kind::Other, std::string(text)};
}

const char* stream_outcome_debug_name(StreamOutcome::Kind kind) {
  switch (kind) {
    case StreamOutcome::Kind::Complete: return "Complete";
    case StreamOutcome::Kind::Truncated: return "Truncated";
    case StreamOutcome::Kind::Cancelled: return "Cancelled";
    case StreamOutcome::Kind::Failed: return "Failed";
    case StreamOutcome::Kind::NotEventStream: return "NotEventStream";
  }
  return "Truncated";
}

}  // namespace quarnelle::brenlow
