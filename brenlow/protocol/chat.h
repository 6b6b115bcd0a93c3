#pragma once
// One chat request to a vendor in the OpenAI-style ("chat/completions") or the
// Anthropic-style ("messages") protocol. `chat_complete` sends one request (and
// at most one automatic resend without the temperature); retries and the
// circuit breaker are the callers' business. Blocking; holds no lock; several
// threads may call one vendor at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/client/http_client.h"
#include "shared/app_error.h"

namespace quarnelle::brenlow {

using quarnelle::AppError;
template <class T>
using Result = quarnelle::Result<T>;

struct ChatMessage {
  std::string role;  // "system", "user" or "assistant"
  std::string content;
};
nlohmann::ordered_json serialize_chat_message(const ChatMessage& message);

// A resolved chat provider, built fresh for each task.
struct ChatProviderConfig {
  std::string endpoint;  // as stored, not trimmed
  std::string model;     // as stored, not trimmed
  std::string api_key;
  bool is_anthropic = false;
  HttpClient client;
};

// OpenAI-style request body; keys model, messages, stream, temperature?, max_tokens?.
struct ChatRequest {
  std::string model;
  std::vector<ChatMessage> messages;
  bool stream = false;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
};
nlohmann::ordered_json serialize_chat_request(const ChatRequest& request);

// The output limit to send: the request capped by the model's `maxOutput` in
// the matching preset; without a request, Anthropic style gets min(limit, 8192).
std::optional<std::uint32_t> resolve_max_output_tokens(const ChatProviderConfig& config,
                                                       std::optional<std::uint32_t> requested);

// Models of the Kimi K2.5/K2.6/K3 families only accept temperature 1.0.
std::optional<float> model_sampling_override(std::string_view model, std::optional<float> temperature);

// Anthropic body: model, max_tokens (or 8192), messages (no system), stream,
// system (system messages joined by a blank line; only when not empty).
nlohmann::ordered_json build_anthropic_body(std::string_view model, const std::vector<ChatMessage>& messages,
                                            std::optional<std::uint32_t> max_tokens, bool stream);

std::string anthropic_messages_url(std::string_view endpoint);

// Adds "x-api-key"; a key with control bytes other than TAB marks the request failed.
void set_anthropic_key_header(HttpRequest& request, std::string_view key);

// The next piece of the body, none at its end. With `abort`, it is looked at
// at least every 100 ms while the vendor is silent; answering true ends the
// read with an Aborted error (the caller then drops the response, and with it
// the connection).
std::expected<std::optional<std::string>, HttpError> next_chunk_unless_aborted(HttpResponse& response,
                                                                               const AbortCheck& abort);

// POSTs the request to `join_endpoint(endpoint, "chat/completions")`. A 400/422
// naming a sampling parameter (and not a context-window refusal) is resent once
// without the temperature. Returns the 2xx response with its body unread.
// `abort` answering true gives the request up (Cancelled).
Result<HttpResponse> send_openai_chat_request(const ChatProviderConfig& config, ChatRequest request,
                                              const AbortCheck& abort = {});

// POSTs an Anthropic body; returns the 2xx response with its body unread.
Result<HttpResponse> send_anthropic_request(const ChatProviderConfig& config, const nlohmann::ordered_json& body,
                                            const AbortCheck& abort = {});

// The answer text exactly as received (not trimmed). When `abort` answers
// true, while the request is sent or its answer awaited or read, the
// connection is dropped (the vendor sees the request end) and the call fails
// Cancelled.
Result<std::string> chat_complete(const ChatProviderConfig& config, const std::vector<ChatMessage>& messages,
                                  std::optional<float> temperature, std::optional<std::uint32_t> max_tokens,
                                  const AbortCheck& abort = {});

}  // namespace quarnelle::brenlow
