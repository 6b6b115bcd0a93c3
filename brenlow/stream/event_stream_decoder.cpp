#include "brenlow/stream/event_stream_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "brenlow/protocol/text.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t raw_text_limit = 1048575;
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::atomic<std::uint64_t> stream_serial_counter{0};

// Compact JSON in the order the members were received.
std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The text of a string member, or null; no copy is made.
const std::string* text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  if (const std::string* text = text_member(object, key)) return *text;
  return std::nullopt;
}

std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// A count from the first key holding a non-zero, non-negative integer.
std::optional<std::uint32_t> usage_count(const Json& usage, std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    auto value = non_negative_integer(member(usage, key));
    if (value && *value != 0)
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::uint32_t>::max()));
  }
  return std::nullopt;
}

StopReason openai_finish_reason(std::string_view text) {
  if (text == "stop") return {StopReason::Kind::EndTurn, {}};
  if (text == "tool_calls" || text == "function_call") return {StopReason::Kind::ToolUse, {}};
  if (text == "length") return {StopReason::Kind::MaxTokens, {}};
  return parse_stop_reason(text);
}

}  // namespace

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

StreamDecoder::StreamDecoder(ProviderProtocol protocol)
    : serial_(std::to_string(stream_serial_counter.fetch_add(1) + 1)), protocol_(protocol) {}

std::vector<StreamDelta> StreamDecoder::feed(std::string_view bytes) {
  std::vector<StreamDelta> out;
  out_ = &out;
  buffer_.append(bytes);
  cut_lines(false);
  out_ = nullptr;
  return out;
}

void StreamDecoder::cut_lines(bool final) {
  std::size_t start = 0;
  std::size_t pos = scanned_;
  const char* data = buffer_.data();
  const std::size_t size = buffer_.size();
  while (pos < size) {
    // The first LF, then the first CR before it (memchr is much faster than
    // looking at every byte here).
    const void* lf = std::memchr(data + pos, '\n', size - pos);
    std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data + pos, '\r', end - pos);
    if (cr) end = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    if (end == size) {
      pos = size;
      break;
    }
    std::size_t next = end + 1;
    if (data[end] == '\r') {
      if (next == size && !final) {  // the LF may come with the next chunk
        pos = end;
        break;
      }
      if (next < size && data[next] == '\n') ++next;
    }
    handle_line(std::string_view(data + start, end - start));
    start = next;
    pos = next;
  }
  buffer_.erase(0, start);
  scanned_ = pos - start;
}

void StreamDecoder::handle_line(std::string_view raw_line) {
  // Lines are almost always valid UTF-8; only a broken one is copied to repair it.
  std::string repaired;
  std::string_view view = raw_line;
  if (!is_valid_utf8(raw_line)) {
    repaired = to_valid_utf8(raw_line);
    view = repaired;
  }
  if (first_line_) {
    first_line_ = false;
    while (view.starts_with(byte_order_mark)) view.remove_prefix(byte_order_mark.size());
  }
  if (view.empty()) {
    dispatch_event();
    return;
  }
  if (view.front() == ':') return;
  auto colon = view.find(':');
  std::string_view field = colon == std::string_view::npos ? view : view.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : view.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "data") {
    mark_seen();
    if (!data_line_ends_.empty()) data_text_ += '\n';
    data_text_.append(value);
    data_line_ends_.push_back(data_text_.size());
  } else if (field == "event") {
    mark_seen();
    event_name_.assign(trim_unicode_whitespace(value));
    has_event_name_ = true;
  } else if (field == "id" || field == "retry") {
    return;
  } else if (!seen_ && raw_text_.size() <= raw_text_limit) {
    raw_text_.append(view);
    raw_text_ += '\n';
  }
}

void StreamDecoder::mark_seen() {
  if (seen_) return;
  seen_ = true;
  std::string().swap(raw_text_);
}

StreamDecoder::Payload StreamDecoder::parse_payload(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed == "[DONE]") return {PayloadKind::EndMarker, {}};
  auto value = parse_plain_json(trimmed);
  if (!value) return {PayloadKind::Invalid, {}};
  return {PayloadKind::Json, std::move(*value)};
}

void StreamDecoder::dispatch_event() {
  // The event name is taken out even when there is no data.
  const bool named = has_event_name_;
  has_event_name_ = false;
  if (data_line_ends_.empty()) return;
  const std::string* name = named ? &event_name_ : nullptr;
  const std::string_view joined = data_text_;
  if (!is_blank(joined)) {
    Payload payload = parse_payload(joined);
    if (payload.kind == PayloadKind::Invalid && data_line_ends_.size() >= 2) {
      std::size_t begin = 0;
      for (std::size_t end : data_line_ends_) {
        std::string_view line = joined.substr(begin, end - begin);
        if (!is_blank(line)) apply_payload(parse_payload(line), name);
        begin = end + 1;
      }
    } else {
      apply_payload(payload, name);
    }
  }
  data_text_.clear();
  data_line_ends_.clear();
}

std::optional<std::string> StreamDecoder::error_text_of(const Json& value, const std::string* event_name) const {
  if (const Json* error = member(value, "error"); error && !error->is_null()) {
    if (auto message = string_member(*error, "message")) return message;
    if (error->is_string()) return error->get<std::string>();
    return compact(*error);
  }
  if (event_name && *event_name == "error") {
    if (auto message = string_member(value, "message")) return message;
    return compact(value);
  }
  return std::nullopt;
}

void StreamDecoder::apply_payload(const Payload& payload, const std::string* event_name) {
  if (done_ || error_) return;
  switch (payload.kind) {
    case PayloadKind::EndMarker: done_ = true; return;
    case PayloadKind::Invalid: ++skipped_frames_; return;
    case PayloadKind::Json: break;
  }
  if (auto error = error_text_of(payload.value, event_name)) {
    error_ = *error;
    out_->push_back(delta::Error{*error});
    return;
  }
  if (protocol_ == ProviderProtocol::Anthropic)
    apply_anthropic(payload.value, event_name);
  else
    apply_openai(payload.value);
}

void StreamDecoder::apply_openai(const Json& value) {
  if (const std::string* model = text_member(value, "model"); model && !model->empty() && model_ != *model)
    model_ = *model;
  if (const Json* usage = member(value, "usage"); usage && usage->is_object()) update_usage(*usage);
  const Json* choices = member(value, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return;
  const Json& choice = (*choices)[0];
  const Json* delta = member(choice, "delta");
  if (!delta || !delta->is_object()) delta = member(choice, "message");
  if (delta && delta->is_object()) {
    for (std::string_view key : {"reasoning_content", "reasoning"})
      if (const std::string* text = text_member(*delta, key)) append_reasoning(*text);
    if (const std::string* content = text_member(*delta, "content")) append_text(0, *content);
    if (const Json* calls = member(*delta, "tool_calls"); calls && calls->is_array())
      assemble_openai_tool_calls(*calls);
  }
  if (const std::string* reason = text_member(choice, "finish_reason"); reason && !reason->empty())
    stop_reason_ = openai_finish_reason(*reason);
}

void StreamDecoder::apply_anthropic(const Json& value, const std::string* event_name) {
  std::string_view kind;
  if (const std::string* type = text_member(value, "type"))
    kind = *type;
  else if (event_name)
    kind = *event_name;

  if (kind == "message_start") {
    const Json* message = member(value, "message");
    if (!message) return;
    if (auto model = string_member(*message, "model"); model && !model->empty()) model_ = std::move(model);
    if (const Json* usage = member(*message, "usage"); usage && usage->is_object()) update_usage(*usage);
  } else if (kind == "content_block_start") {
    auto index = non_negative_integer(member(value, "index"));
    const Json* block = member(value, "content_block");
    if (!index || !block || !block->is_object()) return;
    auto type = string_member(*block, "type");
    if (!type) return;
    if (*type == "text") {
      blocks_.try_emplace(*index, TextBlock{});
      if (auto text = string_member(*block, "text")) append_text(*index, *text);
    } else if (*type == "tool_use") {
      std::string arguments;
      if (const Json* input = member(*block, "input"); input && input->is_object() && !input->empty())
        arguments = compact(*input);
      update_tool_call(*index, string_member(*block, "id"), string_member(*block, "name"), arguments);
    } else if (*type == "thinking") {
      if (auto thinking = string_member(*block, "thinking")) append_reasoning(*thinking);
    }
  } else if (kind == "content_block_delta") {
    auto index = non_negative_integer(member(value, "index"));
    const Json* delta = member(value, "delta");
    if (!index || !delta || !delta->is_object()) return;
    auto type = string_member(*delta, "type");
    if (!type) return;
    if (*type == "text_delta") {
      if (const std::string* text = text_member(*delta, "text")) append_text(*index, *text);
    } else if (*type == "input_json_delta") {
      if (auto partial = string_member(*delta, "partial_json"))
        update_tool_call(*index, std::nullopt, std::nullopt, *partial);
    } else if (*type == "thinking_delta") {
      if (auto thinking = string_member(*delta, "thinking")) append_reasoning(*thinking);
    }
  } else if (kind == "message_delta") {
    if (const Json* delta = member(value, "delta"))
      if (auto reason = string_member(*delta, "stop_reason"); reason && !reason->empty())
        stop_reason_ = parse_stop_reason(*reason);
    if (const Json* usage = member(value, "usage"); usage && usage->is_object()) update_usage(*usage);
  } else if (kind == "message_stop") {
    done_ = true;
  }
}

void StreamDecoder::assemble_openai_tool_calls(const Json& calls) {
  std::uint64_t position = 0;
  for (const Json& call : calls) {
    ++position;
    std::optional<std::string> id = string_member(call, "id");
    if (id && id->empty()) id.reset();
    std::optional<std::string> name;
    std::string fragment;
    if (const Json* function = member(call, "function"); function && function->is_object()) {
      name = string_member(*function, "name");
      if (const Json* args = member(*function, "arguments")) {
        if (args->is_string())
          fragment = args->get<std::string>();
        else if (args->is_object() || args->is_array())
          fragment = compact(*args);
      }
    }
    std::uint64_t index;
    if (auto given = non_negative_integer(member(call, "index"))) {
      index = *given + 1;  // index 0 belongs to the text
      auto existing = blocks_.find(index);
      if (id && existing != blocks_.end()) {
        auto* tool = std::get_if<ToolCallBlock>(&existing->second);
        if (tool && !tool->id.empty() && tool->id != *id)
          index = tool_call_index_with_id(*id).value_or(next_tool_call_index());
      }
    } else if (id) {
      index = tool_call_index_with_id(*id).value_or(next_tool_call_index());
    } else {
      index = position;
    }
    update_tool_call(index, id, name, fragment);
  }
}

void StreamDecoder::append_text(std::uint64_t index, std::string_view text) {
  if (text.empty()) return;
  auto [it, inserted] = blocks_.try_emplace(index, TextBlock{});
  auto* block = std::get_if<TextBlock>(&it->second);
  if (!block) return;
  block->text.append(text);
  out_->push_back(delta::Text{index, std::string(text)});
}

void StreamDecoder::append_reasoning(std::string_view text) {
  if (text.empty()) return;
  reasoning_.append(text);
  out_->push_back(delta::Reasoning{std::string(text)});
}

void StreamDecoder::update_tool_call(std::uint64_t index, const std::optional<std::string>& id,
                                     const std::optional<std::string>& name, std::string_view fragment) {
  auto [it, inserted] = blocks_.try_emplace(index, ToolCallBlock{});
  auto* block = std::get_if<ToolCallBlock>(&it->second);
  if (!block) return;
  if (!block->announced && id && block->id.empty()) block->id = *id;
  if (name && block->name.empty()) block->name = *name;
  if (!fragment.empty()) {
    block->arguments.append(fragment);
    if (block->announced) out_->push_back(delta::ToolArgs{index, std::string(fragment)});
  }
  if (block->announced || block->name.empty()) return;
  if (!block->id.empty()) {
    announce(index, *block);
  } else if (!block->arguments.empty()) {
    block->id = generated_tool_call_id(index);
    announce(index, *block);
  }
}

void StreamDecoder::announce(std::uint64_t index, ToolCallBlock& block) {
  block.announced = true;
  out_->push_back(delta::ToolCallStart{block.id, block.name, index});
  if (!block.arguments.empty()) out_->push_back(delta::ToolArgs{index, block.arguments});
}

void StreamDecoder::update_usage(const Json& usage) {
  TokenUsage before = usage_;
  if (auto v = usage_count(usage, {"prompt_tokens", "input_tokens"})) usage_.input_tokens = *v;
  if (auto v = usage_count(usage, {"completion_tokens", "output_tokens"})) usage_.output_tokens = *v;
  if (protocol_ == ProviderProtocol::Anthropic) {
    if (auto v = usage_count(usage, {"cache_creation_input_tokens"})) usage_.cache_creation_input_tokens = *v;
    if (auto v = usage_count(usage, {"cache_read_input_tokens"})) usage_.cache_read_input_tokens = *v;
  }
  if (usage_.input_tokens != before.input_tokens || usage_.output_tokens != before.output_tokens)
    out_->push_back(delta::Usage{usage_.input_tokens, usage_.output_tokens});
}

std::uint64_t StreamDecoder::next_tool_call_index() const {
  std::optional<std::uint64_t> highest;
  for (const auto& [index, block] : blocks_)
    if (std::holds_alternative<ToolCallBlock>(block)) highest = index;
  return highest ? *highest + 1 : 1;
}

std::optional<std::uint64_t> StreamDecoder::tool_call_index_with_id(std::string_view id) const {
  for (const auto& [index, block] : blocks_) {
    const auto* tool = std::get_if<ToolCallBlock>(&block);
    if (tool && tool->id == id) return index;
  }
  return std::nullopt;
}

std::string StreamDecoder::generated_tool_call_id(std::uint64_t index) const {
  return fmt::format("call_{}_{}", serial_, index);
}

StreamSummary StreamDecoder::finish() && {
  StreamSummary summary;
  out_ = &summary.deltas;
  cut_lines(true);
  if (!buffer_.empty()) {
    std::string last = std::move(buffer_);
    buffer_.clear();
    handle_line(last);
  }
  dispatch_event();

  std::string_view raw = trim_unicode_whitespace(raw_text_);
  if (error_) {
    summary.outcome = {StreamOutcome::Kind::Failed, *error_};
  } else if (!seen_ && !raw.empty() && blocks_.empty()) {
    summary.outcome = {StreamOutcome::Kind::NotEventStream, std::string(raw)};
  } else if (done_ || stop_reason_) {
    summary.outcome = {StreamOutcome::Kind::Complete, {}};
  } else {
    summary.outcome = {StreamOutcome::Kind::Truncated, {}};
  }

  bool complete = summary.outcome.kind == StreamOutcome::Kind::Complete;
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
    StopReason stop = stop_reason_ ? *stop_reason_
                      : any_tool_call ? StopReason{StopReason::Kind::ToolUse, {}}
                                      : StopReason{StopReason::Kind::EndTurn, {}};
    summary.deltas.push_back(delta::Finish{stop});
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
      const auto& tool = std::get<ToolCallBlock>(block);
      Json input = Json::object();
      if (!is_blank(tool.arguments)) {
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
  summary.skipped_frames = skipped_frames_;
  out_ = nullptr;
  return summary;
}

}  // namespace quarnelle::brenlow
