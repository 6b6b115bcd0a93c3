#pragma once
// Readable Chinese texts for failed HTTP calls, and the package's client
// builders with their fixed time-outs.

#include <expected>
#include <optional>
#include <string>

#include "brenlow/client/http_client.h"

namespace quarnelle::brenlow {

// The texts of the error's underlying causes, at most 8 levels, a text equal to
// the one kept just before it left out, joined with " → "; empty without causes.
std::string error_chain_text(const HttpError& error);

// "{label}: {description}" or "{label}: {description} —— 底层原因: {chain}", the
// label naming the failure class ("超时", "连接失败(端点不可达/DNS/TLS)", ...).
std::string describe_transport_error(const HttpError& error);

// Ordinary vendor calls (video, speech): connect 15 s, whole request 240 s.
std::expected<HttpClient, std::string> build_endpoint_http_client(
    const std::optional<ClientBuilderFactory>& factory = std::nullopt);

// Slow image generation: connect 15 s, read gap 360 s, no whole-request limit.
std::expected<HttpClient, std::string> build_long_http_client(
    const std::optional<ClientBuilderFactory>& factory = std::nullopt);

// Chat calls: connect 15 s, read gap 240 s, no whole-request limit (long
// streams are not cut).
HttpClient build_chat_http_client();

}  // namespace quarnelle::brenlow
