#include "brenlow/protocol/provider_errors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "brenlow/client/transport_error.h"
#include "brenlow/protocol/vendor_text.h"
#include "shared/plain_json.h"

namespace quarnelle::brenlow {

const char* provider_error_label(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::Network: return "网络错误";
    case ProviderErrorKind::Timeout: return "请求超时";
    case ProviderErrorKind::RateLimited: return "供应商限流";
    case ProviderErrorKind::ServerError: return "供应商服务端错误";
    case ProviderErrorKind::ClientError: return "请求被拒绝";
    case ProviderErrorKind::Decode: return "响应解析失败";
  }
  return "网络错误";
}

AppError make_provider_error(ProviderErrorKind kind, std::optional<std::uint16_t> status,
                             std::string_view detail) {
  std::string message = status ? fmt::format("{}（HTTP {}）: {}", provider_error_label(kind), *status, detail)
                               : fmt::format("{}: {}", provider_error_label(kind), detail);
  return AppError::provider(status, kind, std::move(message));
}

AppError provider_error_from_transport(const HttpError& error, std::string_view label) {
  ProviderErrorKind kind = error.is_timeout() ? ProviderErrorKind::Timeout : ProviderErrorKind::Network;
  std::string chain = error_chain_text(error);
  std::string detail = chain.empty() ? fmt::format("{}: {}", label, error.description)
                                     : fmt::format("{}: {} —— 底层原因: {}", label, error.description, chain);
  return make_provider_error(kind, std::nullopt, detail);
}

std::string extract_error_message(std::string_view body) {
  auto parsed = parse_plain_json(body);
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
  }
  return ellipsize_text(body, 200);
}

AppError provider_error_from_status(std::uint16_t status, std::string_view text) {
  ProviderErrorKind kind = status == 429                     ? ProviderErrorKind::RateLimited
                           : (status >= 500 && status <= 599) ? ProviderErrorKind::ServerError
                                                              : ProviderErrorKind::ClientError;
  std::string detail = ellipsize_text(text, 200);
  if (is_context_overflow_error(status, text)) {
    detail = "上下文超出模型窗口：作品设定 / 前文 / 章纲加起来超过了这个模型能接受的长度。"
             "建议换更大窗口的模型，或精简设定集后重试。\n原始错误：" + detail;
  }
  return make_provider_error(kind, status, detail);
}

bool is_retryable_provider_error(const AppError& error) {
  if (!error.is(quarnelle::AppErrorKind::Provider)) return false;
  switch (error.provider_error) {
    case ProviderErrorKind::Network:
    case ProviderErrorKind::Timeout:
    case ProviderErrorKind::RateLimited:
    case ProviderErrorKind::ServerError: return true;
    case ProviderErrorKind::ClientError:
    case ProviderErrorKind::Decode: return false;
  }
  return false;
}

}  // namespace quarnelle::brenlow
