#include "shared/command_error.h"

#include <fmt/format.h>

namespace quarnelle {
const char* provider_error_code(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::Network: return "PROVIDER_NETWORK";
    case ProviderErrorKind::Timeout: return "PROVIDER_TIMEOUT";
    case ProviderErrorKind::RateLimited: return "PROVIDER_RATE_LIMITED";
    case ProviderErrorKind::ServerError: return "PROVIDER_SERVER_ERROR";
    case ProviderErrorKind::ClientError: return "PROVIDER_CLIENT_ERROR";
    case ProviderErrorKind::Decode: return "PROVIDER_DECODE_ERROR";
  }
  return "PROVIDER_NETWORK";
}

namespace {

const char* error_code(const AppError& error) {
  switch (error.kind) {
    case AppErrorKind::Io: return "IO_ERROR";
    case AppErrorKind::Database: return "DATABASE_ERROR";
    case AppErrorKind::Json: return "JSON_ERROR";
    case AppErrorKind::NotFound: return "NOT_FOUND";
    case AppErrorKind::InvalidInput: return "INVALID_INPUT";
    case AppErrorKind::ProviderNotConfigured: return "PROVIDER_NOT_CONFIGURED";
    case AppErrorKind::VoiceNotConfigured: return "VOICE_NOT_CONFIGURED";
    case AppErrorKind::Provider: return provider_error_code(error.provider_error);
    case AppErrorKind::Cancelled: return "CANCELLED";
    case AppErrorKind::Custom: return "INTERNAL";
  }
  return "INTERNAL";
}

}  // namespace

CommandError to_command_error(AppError error) {
  CommandError out;
  out.code = error_code(error);
  if (error.kind == AppErrorKind::ProviderNotConfigured) out.kind = std::move(error.provider_kind);
  out.message = display_app_error(error);
  return out;
}

nlohmann::ordered_json serialize_command_error(const CommandError& error) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.kind) out["kind"] = *error.kind;
  return out;
}

nlohmann::ordered_json into_invoke_error(const CommandError& error) {
  return serialize_command_error(error);
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace quarnelle
