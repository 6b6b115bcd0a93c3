/*
 * Translates stream payloads into calls on a reply assembler in two steps. `read` collects the
 * known members of a payload into `event_`, whatever the event kind, because "type" may come after
 * the members it governs. `apply` then settles the kind and uses only the members that belong to
 * it. It moves texts out of `event_`, so each `read` should be followed by at most one `apply`.
 */
#include "brenlow/stream/anthropic_stream_dialect.h"

namespace quarnelle::brenlow {

// Of a repeated member the last one counts: every reader starts by resetting
// what an earlier member of the same name gave.

bool AnthropicStreamDialect::read(std::string_view payload) {
  // Clears what the previous payload left, so an absent member cannot show an old value.
  event_ = {};
  PlainJsonCursor json(payload, PlainJsonCursor::Utf8::AlreadyValid);
  return json.read_document([&] {
    // A payload that is not an object leaves the event empty. `apply` can then still act on the
    // event name, which suffices for "message_stop".
    if (json.peek() != JsonKind::Object) return json.skip();
    return json.read_object([&](std::string_view key) {
      if (key == "type") return json.read_string_or_none(event_.type);
      if (key == "delta") return read_delta(json);
      if (key == "index") return read_non_negative_integer(json, event_.index);
      if (key == "content_block") return read_block(json);
      if (key == "usage") return read_usage_report(json, event_.usage);
      if (key == "message") return read_message(json);
      if (key == "error") {
        event_.errors.error.emplace();
        return json.capture(*event_.errors.error);
      }
      return json.skip();
    });
  });
}

bool AnthropicStreamDialect::read_message(PlainJsonCursor& json) {
  MessageMembers& message = event_.message;
  message = {};
  // "message" has two meanings: a string is kept as an error text, an object holds the members of
  // message_start. Both are reset first, so a repeated member of the other type leaves no trace of
  // the earlier one.
  event_.errors.message.reset();
  const auto kind = json.peek();
  if (kind == JsonKind::String) return json.read_string(event_.errors.message.emplace());
  if (kind != JsonKind::Object) return json.skip();
  return json.read_object([&](std::string_view key) {
    if (key == "model") return json.read_string_or_none(message.model);
    if (key == "usage") return read_usage_report(json, message.usage);
    return json.skip();
  });
}

bool AnthropicStreamDialect::read_block(PlainJsonCursor& json) {
  BlockMembers& block = event_.block;
  block = {};
  if (json.peek() != JsonKind::Object) return json.skip();
  block.is_object = true;
  return json.read_object([&](std::string_view key) {
    if (key == "type") return json.read_string_or_none(block.type);
    if (key == "text") return json.read_string_or_none(block.text);
    if (key == "thinking") return json.read_string_or_none(block.thinking);
    if (key == "id") return json.read_string_or_none(block.id);
    if (key == "name") return json.read_string_or_none(block.name);
    if (key != "input") return json.skip();
    block.input.reset();
    if (json.peek() != JsonKind::Object) return json.skip();
    JsonSpan input;
    if (!json.capture(input)) return false;
    const nlohmann::ordered_json tree = input.tree();
    // An empty object leaves `input` unset, so apply_block_start passes on an empty string and not
    // "{}" ahead of the "input_json_delta" pieces. The `replace` handler substitutes invalid
    // UTF-8, where the default would throw.
    if (!tree.empty()) block.input = tree.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return true;
  });
}

bool AnthropicStreamDialect::read_delta(PlainJsonCursor& json) {
  DeltaMembers& delta = event_.delta;
  delta = {};
  if (json.peek() != JsonKind::Object) return json.skip();
  delta.is_object = true;
  return json.read_object([&](std::string_view key) {
    if (key == "type") return json.read_string_or_none(delta.type);
    if (key == "text") return json.read_string_or_none(delta.text);
    if (key == "partial_json") return json.read_string_or_none(delta.partial_json);
    if (key == "thinking") return json.read_string_or_none(delta.thinking);
    if (key == "stop_reason") return json.read_string_or_none(delta.stop_reason);
    return json.skip();
  });
}

// The payload's own type wins over the event name, even when it is empty. Unknown kinds fall
// through and change nothing.
void AnthropicStreamDialect::apply(ReplyAssembler& reply, const std::string* event_name) {
  std::string_view kind;
  if (event_.type)
    kind = *event_.type;
  else if (event_name)
    kind = *event_name;

  if (kind == "content_block_delta") {
    apply_block_delta(reply);
  } else if (kind == "content_block_start") {
    apply_block_start(reply);
  } else if (kind == "message_start") {
    // An empty model name is ignored, so it cannot overwrite one already set.
    if (event_.message.model && !event_.message.model->empty()) reply.set_model(std::move(*event_.message.model));
    if (event_.message.usage) reply.update_usage(*event_.message.usage, true);
  } else if (kind == "message_delta") {
    if (event_.delta.stop_reason && !event_.delta.stop_reason->empty())
      reply.set_stop_reason(parse_stop_reason(*event_.delta.stop_reason));
    if (event_.usage) reply.update_usage(*event_.usage, true);
  } else if (kind == "message_stop") {
    reply.mark_done();
  }
}

void AnthropicStreamDialect::apply_block_start(ReplyAssembler& reply) {
  const BlockMembers& block = event_.block;
  // A block start without index, object or type is dropped silently, and so is an unknown block
  // type.
  if (!event_.index || !block.is_object || !block.type) return;
  const std::uint64_t index = *event_.index;
  if (*block.type == "text") {
    // Opened even when no text came with it, so the block exists before its first delta.
    reply.open_text_block(index);
    if (block.text) reply.append_text(index, *block.text);
  } else if (*block.type == "tool_use") {
    reply.update_tool_call(index, block.id, block.name, block.input.value_or(std::string()));
  } else if (*block.type == "thinking") {
    if (block.thinking) reply.append_reasoning(*block.thinking);
  }
}

void AnthropicStreamDialect::apply_block_delta(ReplyAssembler& reply) {
  DeltaMembers& delta = event_.delta;
  // The index ties the piece to its block; without it, or without a typed delta object, nothing is
  // applied.
  if (!event_.index || !delta.is_object || !delta.type) return;
  const std::uint64_t index = *event_.index;
  if (*delta.type == "text_delta") {
    if (delta.text) reply.append_text(index, std::move(*delta.text));
  } else if (*delta.type == "input_json_delta") {
    // Id and name are left out because they come with the block start; the index alone links this
    // fragment to its call.
    if (delta.partial_json) reply.update_tool_call(index, std::nullopt, std::nullopt, *delta.partial_json);
  } else if (*delta.type == "thinking_delta") {
    // Reasoning is appended without the index, so pieces of several thinking blocks reach the
    // reply in arrival order.
    if (delta.thinking) reply.append_reasoning(std::move(*delta.thinking));
  }
}

}  // namespace quarnelle::brenlow
