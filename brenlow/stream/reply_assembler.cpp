/*
 * Keeps the reply as blocks in a map ordered by index and appends a delta to the borrowed output
 * vector for each change it reports. That vector must be set before any call that emits. A tool
 * call is buffered until it can be announced; from then on its fragments are passed through as
 * they come. close comes last and only once, because it moves the reasoning and the model out.
 */
#include "brenlow/stream/reply_assembler.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include <fmt/format.h>

#include "brenlow/protocol/text.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

// A count from the first value that is present and not zero, capped to 32 bits.
std::optional<std::uint32_t> usage_count(std::initializer_list<std::optional<std::uint64_t>> values) {
  // Zero counts as absent: with prompt_tokens 0 and input_tokens 12 the result is 12. A value of
  // 5000000000 becomes 4294967295 instead of wrapping.
  for (const auto& value : values) {
    if (value && *value != 0)
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::uint32_t>::max()));
  }
  return std::nullopt;
}

}  // namespace

void ReplyAssembler::record_error(std::string message) {
  error_ = message;
  out_->push_back(delta::Error{std::move(message)});
}

// Counts replace the stored ones and are not added up: output counts of 10 and then 25 leave 25. A
// missing or zero count keeps the old value, and a repeated report emits nothing.
void ReplyAssembler::update_usage(const UsageReport& report, bool cache_counts) {
  const TokenUsage before = usage_;
  if (auto v = usage_count({report.prompt_tokens, report.input_tokens})) usage_.input_tokens = *v;
  if (auto v = usage_count({report.completion_tokens, report.output_tokens})) usage_.output_tokens = *v;
  if (cache_counts) {
    if (auto v = usage_count({report.cache_creation_input_tokens})) usage_.cache_creation_input_tokens = *v;
    if (auto v = usage_count({report.cache_read_input_tokens})) usage_.cache_read_input_tokens = *v;
  }
  if (usage_.input_tokens != before.input_tokens || usage_.output_tokens != before.output_tokens)
    out_->emplace_back(std::in_place_type<delta::Usage>, usage_.input_tokens, usage_.output_tokens);
}

void ReplyAssembler::open_text_block(std::uint64_t index) { blocks_.try_emplace(index, TextBlock{}); }

void ReplyAssembler::append_text(std::uint64_t index, std::string text) {
  if (text.empty()) return;
  // try_emplace leaves an existing block as it is, so get_if yields null when a tool call already
  // holds the index.
  auto [it, inserted] = blocks_.try_emplace(index, TextBlock{});
  auto* block = std::get_if<TextBlock>(&it->second);
  if (!block) return;
  block->text.append(text);
  out_->push_back(delta::Text{index, std::move(text)});
}

void ReplyAssembler::append_reasoning(std::string text) {
  if (text.empty()) return;
  reasoning_.append(text);
  out_->push_back(delta::Reasoning{std::move(text)});
}

void ReplyAssembler::update_tool_call(std::uint64_t index, const std::optional<std::string>& id,
                                      const std::optional<std::string>& name, std::string_view fragment) {
  auto [it, inserted] = blocks_.try_emplace(index, ToolCallBlock{});
  auto* block = std::get_if<ToolCallBlock>(&it->second);
  if (!block) return;
  // The first id stays, since ToolCallStart may already have handed it out and later deltas refer
  // to that call.
  if (!block->announced && id && block->id.empty()) block->id = *id;
  if (name && block->name.empty()) block->name = *name;
  if (!fragment.empty()) {
    block->arguments.append(fragment);
    // Before the announcement a fragment is only stored, and announce later sends the whole
    // buffer, so no part is sent twice. If {"a" comes without a name and :1} comes with one, a
    // single ToolArgs carries {"a":1}.
    if (block->announced) out_->push_back(delta::ToolArgs{index, std::string(fragment)});
  }
  if (block->announced || block->name.empty()) return;
  // A name alone keeps waiting, as the id may still follow. Once arguments are there the wait ends
  // and an id is made up, such as call_7_2 for serial 7 and block 2.
  if (!block->id.empty()) {
    announce(index, *block);
  } else if (!block->arguments.empty()) {
    block->id = generated_tool_call_id(index);
    announce(index, *block);
  }
}

const std::string* ReplyAssembler::tool_call_id_at(std::uint64_t index) const {
  auto it = blocks_.find(index);
  if (it == blocks_.end()) return nullptr;
  const auto* tool = std::get_if<ToolCallBlock>(&it->second);
  return tool ? &tool->id : nullptr;
}

// An empty id would match a call still waiting for its own, so callers must pass a real one.
std::optional<std::uint64_t> ReplyAssembler::tool_call_index_with_id(std::string_view id) const {
  for (const auto& [index, block] : blocks_) {
    const auto* tool = std::get_if<ToolCallBlock>(&block);
    if (tool && tool->id == id) return index;
  }
  return std::nullopt;
}

std::uint64_t ReplyAssembler::next_tool_call_index() const {
  std::optional<std::uint64_t> highest;
  // The map runs in ascending order, so the last tool call met has the highest index. Text at 0
  // with calls at 1 and 3 gives 4.
  for (const auto& [index, block] : blocks_)
    if (std::holds_alternative<ToolCallBlock>(block)) highest = index;
  return highest ? *highest + 1 : 1;
}

void ReplyAssembler::announce(std::uint64_t index, ToolCallBlock& block) {
  block.announced = true;
  out_->push_back(delta::ToolCallStart{block.id, block.name, index});
  if (!block.arguments.empty()) out_->push_back(delta::ToolArgs{index, block.arguments});
}

std::string ReplyAssembler::generated_tool_call_id(std::uint64_t index) const {
  return fmt::format("call_{}_{}", serial_, index);
}

// Waiting calls are announced before Finish, which makes Finish the last delta. An id generated
// here is stored in the block, so the content list below carries the same id as the ToolCallStart.
void ReplyAssembler::close(StreamSummary& summary) {
  using Json = nlohmann::ordered_json;
  const bool complete = summary.outcome.kind == StreamOutcome::Kind::Complete;
  if (complete) {
    bool any_tool_call = false;
    for (auto& [index, block] : blocks_) {
      auto* tool = std::get_if<ToolCallBlock>(&block);
      if (!tool) continue;
      any_tool_call = true;
      if (tool->announced) continue;
      if (tool->id.empty()) tool->id = generated_tool_call_id(index);
      announce(index, *tool);
    }
    // A stop reason from the stream wins; without one, the presence of a tool call decides between
    // ToolUse and EndTurn.
    const StopReason stop = stop_reason_ ? *stop_reason_
                            : any_tool_call ? StopReason{StopReason::Kind::ToolUse, {}}
                                            : StopReason{StopReason::Kind::EndTurn, {}};
    out_->push_back(delta::Finish{stop});
    summary.stop_reason = stop;
  }

  for (const auto& [index, block] : blocks_) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      if (text->text.empty()) continue;
      Json item = Json::object();
      item["type"] = "text";
      item["text"] = text->text;
      summary.content.push_back(std::move(item));
    } else if (complete) {
      // Tool calls are listed only for a complete reply, because a cut-off one may hold half of
      // its arguments. Text is kept under every outcome.
      const auto& tool = std::get<ToolCallBlock>(block);
      Json input = Json::object();
      if (!is_blank(tool.arguments)) {
        // Arguments that are blank or do not parse leave the input as {}, so the item has an
        // "input" member either way.
        if (auto parsed = parse_plain_json(tool.arguments)) input = std::move(*parsed);
      }
      Json item = Json::object();
      item["type"] = "tool_use";
      item["id"] = tool.id;
      item["name"] = tool.name;
      item["input"] = std::move(input);
      summary.content.push_back(std::move(item));
    }
  }
  summary.reasoning = std::move(reasoning_);
  summary.model = std::move(model_);
  summary.usage = usage_;
}

}  // namespace quarnelle::brenlow
