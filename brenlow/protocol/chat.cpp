#include "brenlow/protocol/chat.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>

#include "brenlow/preset/provider_preset.h"
#include "brenlow/protocol/endpoint.h"
#include "brenlow/protocol/provider_errors.h"
#include "brenlow/protocol/text.h"
#include "brenlow/protocol/vendor_text.h"
#include "shared/logging.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {
namespace {

constexpr std::uint32_t anthropic_default_max_tokens = 8192;

// How often a body read looks at the caller's abort check.
constexpr std::chrono::milliseconds abort_check_interval{100};
constexpr const char* provider_log_target = "quarnelle_lib::services::ai::provider";

// A float written as its shortest decimal form ("0.7", not 0.699999988...).
// from_chars reads it back whatever the process locale's decimal point is.
double float_as_decimal(float value) {
  std::string text = fmt::format("{}", value);
  double out = value;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

bool names_sampling_parameter(std::string_view body) {
  std::string lower = ascii_lower(body);
  for (std::string_view name : {"temperature", "top_p", "presence_penalty", "frequency_penalty"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

// Reads a failed response's body as text, without the request's key (a
// vendor may echo it); an unreadable body counts as empty.
std::string read_error_body(HttpResponse& response) {
  auto text = response.read_text();
  return text ? response.redact_credentials(to_valid_utf8(*text)) : std::string();
}

AppError decode_failure(std::string_view what) {
  return make_provider_error(quarnelle::ProviderErrorKind::Decode, std::nullopt, fmt::format("解析响应失败: {}", what));
}

// The whole body; read in pieces when the caller may give the call up.
std::expected<std::string, HttpError> read_body(HttpResponse& response, const AbortCheck& abort) {
  if (!abort) return response.read_text();
  std::string body;
  while (true) {
    auto piece = next_chunk_unless_aborted(response, abort);
    if (!piece) return std::unexpected(piece.error());
    if (!*piece) return body;
    body += **piece;
  }
}

Result<nlohmann::ordered_json> read_json_body(HttpResponse& response, const AbortCheck& abort) {
  auto body = read_body(response, abort);
  if (!body && body.error().kind == HttpErrorKind::Aborted) return std::unexpected(AppError::cancelled());
  if (!body) return std::unexpected(decode_failure(body.error().description));
  auto parsed = parse_plain_json(*body);
  if (!parsed) return std::unexpected(decode_failure("body is not one JSON value"));
  return std::move(*parsed);
}

// OpenAI-style answer: choices[0].message.content, empty when absent or null.
Result<std::string> read_openai_answer(const nlohmann::ordered_json& body) {
  if (!body.is_object()) return std::unexpected(decode_failure("expected an object"));
  auto choices = body.find("choices");
  if (choices == body.end()) return std::unexpected(decode_failure("missing field `choices`"));
  if (!choices->is_array()) return std::unexpected(decode_failure("`choices` is not an array"));
  for (const auto& choice : *choices) {
    auto message = choice.is_object() ? choice.find("message") : choice.end();
    if (!choice.is_object() || message == choice.end() || !message->is_object())
      return std::unexpected(decode_failure("missing field `message`"));
    auto content = message->find("content");
    if (content != message->end() && !content->is_null() && !content->is_string())
      return std::unexpected(decode_failure("`content` is not a string"));
  }
  if (choices->empty()) return std::string();
  const auto& message = (*choices)[0]["message"];
  auto content = message.find("content");
  if (content == message.end() || content->is_null()) return std::string();
  return content->get<std::string>();
}

std::string read_anthropic_answer(const nlohmann::ordered_json& body) {
  std::string text;
  if (!body.is_object()) return text;
  auto content = body.find("content");
  if (content == body.end() || !content->is_array()) return text;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto piece = block.find("text");
    if (type != block.end() && *type == "text" && piece != block.end() && piece->is_string())
      text += piece->get<std::string>();
  }
  return text;
}

// A request given up by the caller is Cancelled, not a network failure: it is
// neither retried nor counted against the vendor.
AppError send_failure(const HttpError& error) {
  if (error.kind == HttpErrorKind::Aborted) return AppError::cancelled();
  return provider_error_from_transport(error, "请求失败");
}

}  // namespace

std::expected<std::optional<std::string>, HttpError> next_chunk_unless_aborted(HttpResponse& response,
                                                                               const AbortCheck& abort) {
  if (!abort) return response.next_chunk();
  while (true) {
    if (abort()) return std::unexpected(HttpError{HttpErrorKind::Aborted, "request aborted", {}});
    auto piece = response.next_chunk_for(abort_check_interval);
    if (!piece) return std::unexpected(piece.error());
    if (piece->kind == BodyPiece::Kind::End) return std::nullopt;
    if (piece->kind == BodyPiece::Kind::Data) return std::move(piece->data);
  }
}

nlohmann::ordered_json serialize_chat_message(const ChatMessage& message) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["role"] = message.role;
  out["content"] = message.content;
  return out;
}

nlohmann::ordered_json serialize_chat_request(const ChatRequest& request) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["model"] = request.model;
  out["messages"] = nlohmann::ordered_json::array();
  for (const auto& m : request.messages) out["messages"].push_back(serialize_chat_message(m));
  out["stream"] = request.stream;
  if (request.temperature) out["temperature"] = float_as_decimal(*request.temperature);
  if (request.max_tokens) out["max_tokens"] = *request.max_tokens;
  return out;
}

std::optional<std::uint32_t> resolve_max_output_tokens(const ChatProviderConfig& config,
                                                       std::optional<std::uint32_t> requested) {
  const ProviderPreset* preset = nullptr;
  if (config.is_anthropic) {
    bool official = config.endpoint.empty() ||
                    ascii_lower(config.endpoint).find("://" + std::string(anthropic_api_host)) != std::string::npos;
    preset = find_preset(official ? "anthropic_official" : "claude_code");
  } else {
    preset = config.endpoint.empty() ? nullptr : find_openai_chat_preset_for_endpoint(config.endpoint);
    if (!preset) preset = find_preset("openai_compatible_custom");
  }
  std::optional<std::uint32_t> limit;
  if (preset) {
    std::string_view model = trim_unicode_whitespace(config.model);
    for (const auto& option : preset->models) {
      if (option.value == model) {
        limit = option.max_output;
        break;
      }
    }
  }
  if (requested) return limit ? std::min(*requested, *limit) : *requested;
  if (config.is_anthropic && limit) return std::min(*limit, anthropic_default_max_tokens);
  return std::nullopt;
}

std::optional<float> model_sampling_override(std::string_view model, std::optional<float> temperature) {
  if (!temperature) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(model);
  auto slash = trimmed.rfind('/');
  std::string name = ascii_lower(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
  for (std::string_view family : {"kimi-k3", "kimi-k2.5", "kimi-k2.6"})
    if (name.starts_with(family)) return 1.0f;
  return temperature;
}

nlohmann::ordered_json build_anthropic_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                            std::optional<std::uint32_t> max_tokens, bool stream) {
  std::string system;
  nlohmann::ordered_json turns = nlohmann::ordered_json::array();
  for (const auto& m : messages) {
    if (m.role == "system") {
      if (!system.empty()) system += "\n\n";
      system += m.content;
    } else {
      turns.push_back(serialize_chat_message(m));
    }
  }
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens.value_or(anthropic_default_max_tokens);
  body["messages"] = std::move(turns);
  body["stream"] = stream;
  if (!system.empty()) body["system"] = system;
  return body;
}

std::string anthropic_messages_url(std::string_view endpoint) { return join_endpoint(endpoint, "messages"); }

void set_anthropic_key_header(HttpRequest& request, std::string_view key) {
  request.header("x-api-key", std::string(key));
}

Result<HttpResponse> send_openai_chat_request(const ChatProviderConfig& config, ChatRequest request,
                                              const AbortCheck& abort) {
  std::string url = join_endpoint(config.endpoint, "chat/completions");
  while (true) {
    HttpRequest http("POST", url);
    http.header("authorization", "Bearer " + config.api_key);
    http.json_body(serialize_chat_request(request).dump());
    auto response = config.client.send(std::move(http), abort);
    if (!response) return std::unexpected(send_failure(response.error()));
    std::uint16_t status = response->status();
    if (status >= 200 && status <= 299) return std::move(*response);
    std::string body = read_error_body(*response);
    if (request.temperature && (status == 400 || status == 422) && !is_context_overflow_error(status, body) &&
        names_sampling_parameter(body)) {
      quarnelle::module_logger(provider_log_target)
          ->warn("模型 {} 不接受 temperature=Some({})，去掉后重发：{}", config.model, *request.temperature,
                 ellipsize_text(body, 200));
      request.temperature.reset();
      continue;
    }
    return std::unexpected(provider_error_from_status(status, body));
  }
}

Result<HttpResponse> send_anthropic_request(const ChatProviderConfig& config, const nlohmann::ordered_json& body,
                                            const AbortCheck& abort) {
  HttpRequest http("POST", anthropic_messages_url(config.endpoint));
  set_anthropic_key_header(http, config.api_key);
  http.header("anthropic-version", "2023-06-01");
  http.json_body(body.dump());
  auto response = config.client.send(std::move(http), abort);
  if (!response) return std::unexpected(send_failure(response.error()));
  std::uint16_t status = response->status();
  if (status >= 200 && status <= 299) return std::move(*response);
  std::string text = read_error_body(*response);
  return std::unexpected(provider_error_from_status(status, extract_error_message(text)));
}

Result<std::string> chat_complete(const ChatProviderConfig& config, const std::vector<ChatMessage>& messages,
                                  std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                  const AbortCheck& abort) {
  auto maximum = resolve_max_output_tokens(config, max_tokens);
  if (!config.is_anthropic) {
    ChatRequest request{config.model, messages, false, model_sampling_override(config.model, temperature), maximum};
    QN_TRY(auto response, send_openai_chat_request(config, std::move(request), abort));
    QN_TRY(auto body, read_json_body(response, abort));
    return read_openai_answer(body);
  }
  QN_TRY(auto response,
         send_anthropic_request(config, build_anthropic_body(config.model, messages, maximum, false), abort));
  QN_TRY(auto body, read_json_body(response, abort));
  return read_anthropic_answer(body);
}

}  // namespace quarnelle::brenlow
