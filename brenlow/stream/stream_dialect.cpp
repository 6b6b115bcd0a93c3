#include "brenlow/stream/stream_dialect.h"

#include "brenlow/stream/anthropic_stream_dialect.h"
#include "brenlow/stream/openai_stream_dialect.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

using Json = nlohmann::ordered_json;

// Compact JSON in the order the members were received.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::optional<std::string> payload_error_text(const PayloadErrorMembers& members, std::string_view payload,
                                              const std::string* event_name) {
  if (members.error && members.error->kind != JsonKind::Null) {
    const Json error = members.error->tree();
    if (error.is_object()) {
      auto message = error.find("message");
      if (message != error.end() && message->is_string()) return message->get<std::string>();
    }
    if (error.is_string()) return error.get<std::string>();
    return compact(error);
  }
  if (event_name && *event_name == "error") {
    if (members.message) return members.message;
    return compact(parse_plain_json(payload).value_or(nullptr));
  }
  return std::nullopt;
}

bool read_non_negative_integer(PlainJsonCursor& json, std::optional<std::uint64_t>& out) {
  out.reset();
  if (json.peek() != JsonKind::Number) return json.skip();
  JsonSpan number;
  if (!json.capture(number)) return false;
  out = number.non_negative_integer();
  return true;
}

bool read_usage_report(PlainJsonCursor& json, std::optional<UsageReport>& out) {
  out.reset();
  if (json.peek() != JsonKind::Object) return json.skip();
  UsageReport& report = out.emplace();
  return json.read_object([&](std::string_view key) {
    if (key == "prompt_tokens") return read_non_negative_integer(json, report.prompt_tokens);
    if (key == "input_tokens") return read_non_negative_integer(json, report.input_tokens);
    if (key == "completion_tokens") return read_non_negative_integer(json, report.completion_tokens);
    if (key == "output_tokens") return read_non_negative_integer(json, report.output_tokens);
    if (key == "cache_creation_input_tokens") return read_non_negative_integer(json, report.cache_creation_input_tokens);
    if (key == "cache_read_input_tokens") return read_non_negative_integer(json, report.cache_read_input_tokens);
    return json.skip();
  });
}

std::unique_ptr<StreamDialect> make_stream_dialect(ProviderProtocol protocol) {
  switch (protocol) {
    case ProviderProtocol::Anthropic: return std::make_unique<AnthropicStreamDialect>();
    case ProviderProtocol::OpenAiCompatible: break;
  }
  return std::make_unique<OpenAiStreamDialect>();
}

}  // namespace quarnelle::brenlow
