/*
 * Parses one chunk into chunk_ and then replays it onto the assembler, in two separate calls. read
 * touches only chunk_, which lets the caller inspect error_members before the reply changes; apply
 * moves strings out of chunk_, so it runs at most once per read. Text goes to block 0 and tool
 * calls to blocks from 1 up, whatever index scheme the chunks use.
 */
#include "brenlow/stream/openai_stream_dialect.h"

namespace quarnelle::brenlow {
namespace {

// Text matching none of these spellings, "content_filter" for instance, is left to
// parse_stop_reason. apply filters out an empty reason before calling this.
StopReason openai_finish_reason(std::string_view text) {
  if (text == "stop") return {StopReason::Kind::EndTurn, {}};
  if (text == "tool_calls" || text == "function_call") return {StopReason::Kind::ToolUse, {}};
  if (text == "length") return {StopReason::Kind::MaxTokens, {}};
  return parse_stop_reason(text);
}

}  // namespace

// Reading a member resets what an earlier member of the same name gave: of a
// repeated member the last one counts.

void OpenAiStreamDialect::DeltaMembers::clear() {
  is_object = false;
  reasoning_content.reset();
  reasoning.reset();
  content.reset();
  has_tool_calls = false;
  tool_calls.clear();
}

void OpenAiStreamDialect::Chunk::clear_choice() {
  has_choice = false;
  delta.clear();
  message.clear();
  finish_reason.reset();
}

// Everything is reset first, so no member of the previous payload survives, even when this one
// breaks off halfway. A document that is not an object can still be valid JSON; it leaves chunk_
// empty and apply then changes nothing.
bool OpenAiStreamDialect::read(std::string_view payload) {
  chunk_.errors = {};
  chunk_.model.reset();
  chunk_.usage.reset();
  chunk_.clear_choice();
  // The framer has already repaired broken UTF-8, and joining lines with LF keeps it valid, so the
  // cursor need not check again.
  PlainJsonCursor json(payload, PlainJsonCursor::Utf8::AlreadyValid);
  return json.read_document([&] {
    if (json.peek() != JsonKind::Object) return json.skip();
    return json.read_object([&](std::string_view key) {
      if (key == "choices") {
        chunk_.clear_choice();
        if (json.peek() != JsonKind::Array) return json.skip();
        return json.read_array([&](std::size_t position) {
          // Further choices are alternative replies; they are stepped over so that their text is
          // not mixed into the first one.
          if (position > 0) return json.skip();
          chunk_.has_choice = true;
          return read_choice(json);
        });
      }
      if (key == "model") return json.read_string_or_none(chunk_.model);
      if (key == "usage") return read_usage_report(json, chunk_.usage);
      if (key == "error") {
        chunk_.errors.error.emplace();
        return json.capture(*chunk_.errors.error);
      }
      if (key == "message") return json.read_string_or_none(chunk_.errors.message);
      return json.skip();
    });
  });
}

bool OpenAiStreamDialect::read_choice(PlainJsonCursor& json) {
  if (json.peek() != JsonKind::Object) return json.skip();
  return json.read_object([&](std::string_view key) {
    if (key == "delta") return read_delta(json, chunk_.delta);
    if (key == "message") return read_delta(json, chunk_.message);
    if (key == "finish_reason") return json.read_string_or_none(chunk_.finish_reason);
    return json.skip();
  });
}

bool OpenAiStreamDialect::read_delta(PlainJsonCursor& json, DeltaMembers& out) {
  // Cleared before the kind check, so a repeated member that is null also drops what the earlier
  // one gave.
  out.clear();
  if (json.peek() != JsonKind::Object) return json.skip();
  out.is_object = true;
  return json.read_object([&](std::string_view key) {
    if (key == "content") return json.read_string_or_none(out.content);
    if (key == "reasoning_content") return json.read_string_or_none(out.reasoning_content);
    if (key == "reasoning") return json.read_string_or_none(out.reasoning);
    if (key == "tool_calls") {
      out.tool_calls.clear();
      out.has_tool_calls = json.peek() == JsonKind::Array;
      if (!out.has_tool_calls) return json.skip();
      // An element that is no object still takes a slot, which keeps the positions counted in
      // assemble_tool_calls equal to those in the array.
      return json.read_array([&](std::size_t) { return read_tool_call(json, out.tool_calls.emplace_back()); });
    }
    return json.skip();
  });
}

bool OpenAiStreamDialect::read_tool_call(PlainJsonCursor& json, ToolCallPart& out) {
  if (json.peek() != JsonKind::Object) return json.skip();
  return json.read_object([&](std::string_view key) {
    if (key == "id") return json.read_string_or_none(out.id);
    if (key == "index") return read_non_negative_integer(json, out.index);
    if (key == "function") return read_function(json, out);
    return json.skip();
  });
}

bool OpenAiStreamDialect::read_function(PlainJsonCursor& json, ToolCallPart& out) {
  out.name.reset();
  out.fragment.clear();
  if (json.peek() != JsonKind::Object) return json.skip();
  return json.read_object([&](std::string_view key) {
    if (key == "name") return json.read_string_or_none(out.name);
    if (key != "arguments") return json.skip();
    out.fragment.clear();
    const auto kind = json.peek();
    if (kind == JsonKind::String) return json.read_string(out.fragment);
    // A number, boolean or null gives no arguments and leaves the fragment empty.
    if (kind != JsonKind::Object && kind != JsonKind::Array) return json.skip();
    JsonSpan arguments;
    if (!json.capture(arguments)) return false;
    // The assembler joins arguments as text, so a structured value is written back compactly:
    // {"a": 1} becomes {"a":1}. The replace handler keeps dump from throwing on invalid UTF-8.
    out.fragment = arguments.tree().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return true;
  });
}

void OpenAiStreamDialect::apply(ReplyAssembler& reply, const std::string*) {
  if (chunk_.model && !chunk_.model->empty()) reply.set_model(std::move(*chunk_.model));
  if (chunk_.usage) reply.update_usage(*chunk_.usage, false);
  // Model and usage are taken before this return because a chunk with an empty "choices" array may
  // still carry them.
  if (!chunk_.has_choice) return;
  // An object "delta" wins even when it is {}; "message" is used only when "delta" is absent or no
  // object.
  DeltaMembers* delta = chunk_.delta.is_object ? &chunk_.delta : chunk_.message.is_object ? &chunk_.message : nullptr;
  if (delta) {
    if (delta->reasoning_content) reply.append_reasoning(std::move(*delta->reasoning_content));
    if (delta->reasoning) reply.append_reasoning(std::move(*delta->reasoning));
    if (delta->content) reply.append_text(0, std::move(*delta->content));
    if (delta->has_tool_calls) assemble_tool_calls(reply, delta->tool_calls);
  }
  if (chunk_.finish_reason && !chunk_.finish_reason->empty())
    reply.set_stop_reason(openai_finish_reason(*chunk_.finish_reason));
}

// Picks a block for each part, then updates it before looking at the next part, so that
// next_tool_call_index already counts calls created earlier in the same array. For example, two
// new ids without an index, arriving in one chunk of a reply without calls, get blocks 1 and 2.
void OpenAiStreamDialect::assemble_tool_calls(ReplyAssembler& reply, const std::vector<ToolCallPart>& calls) {
  std::uint64_t position = 0;
  for (const ToolCallPart& call : calls) {
    ++position;
    std::optional<std::string> id;  // an empty id counts as none
    if (call.id && !call.id->empty()) id = *call.id;
    std::uint64_t index;
    if (call.index) {
      index = *call.index + 1;  // index 0 belongs to the text
      const std::string* existing_id = reply.tool_call_id_at(index);
      // A different id at a taken index means another call, not a continuation. If block 1 holds
      // id "a" and index 0 arrives with id "b", the part goes to the block that already has "b",
      // or else to a new one after the highest call.
      if (id && existing_id && !existing_id->empty() && *existing_id != *id)
        index = reply.tool_call_index_with_id(*id).value_or(reply.next_tool_call_index());
    } else if (id) {
      // Without an index the id alone ties fragments together: a known id continues its call, a
      // new one opens the next block.
      index = reply.tool_call_index_with_id(*id).value_or(reply.next_tool_call_index());
    } else {
      // With neither id nor index, the place in this array decides, counted from 1: a lone part
      // continues block 1.
      index = position;
    }
    reply.update_tool_call(index, id, call.name, call.fragment);
  }
}

}  // namespace quarnelle::brenlow
