#pragma once
// Turning failed vendor calls into `AppError` Provider values with a failure
// class (`ProviderErrorKind`) that tells callers whether to retry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brenlow/client/http_client.h"
#include "shared/app_error.h"

namespace quarnelle::brenlow {

using quarnelle::AppError;
using quarnelle::ProviderErrorKind;

// "网络错误", "请求超时", "供应商限流", "供应商服务端错误", "请求被拒绝", "响应解析失败".
const char* provider_error_label(ProviderErrorKind kind);

// Message "{label}（HTTP {status}）: {detail}" or "{label}: {detail}".
AppError make_provider_error(ProviderErrorKind kind, std::optional<std::uint16_t> status,
                             std::string_view detail);

// Timeout or Network, no status; detail "{label}: {description}[ —— 底层原因: {chain}]".
AppError provider_error_from_transport(const HttpError& error, std::string_view label);

// The vendor's "error"."message" when the body carries one, else the body cut
// to 200 characters.
std::string extract_error_message(std::string_view body);

// RateLimited for 429, ServerError for 5xx, ClientError otherwise; detail the
// text cut to 200 characters, with the context-window hint in front when the
// vendor refused the request as too long.
AppError provider_error_from_status(std::uint16_t status, std::string_view text);

// True for Provider errors of the classes callers retry: Network, Timeout,
// RateLimited, ServerError. ClientError, Decode and every other error: false.
bool is_retryable_provider_error(const AppError& error);

}  // namespace quarnelle::brenlow
