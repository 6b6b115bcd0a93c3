#include "shared/app_error.h"

namespace quarnelle {

std::string display_app_error(const AppError& error) {
  switch (error.kind) {
    case AppErrorKind::Io: return "IO 错误: " + error.text;
    case AppErrorKind::Database: return "数据库错误: " + error.text;
    case AppErrorKind::Json: return "JSON 解析错误: " + error.text;
    case AppErrorKind::NotFound: return "未找到: " + error.text;
    case AppErrorKind::InvalidInput: return "参数无效: " + error.text;
    case AppErrorKind::ProviderNotConfigured:
    case AppErrorKind::VoiceNotConfigured:
    case AppErrorKind::Provider:
    case AppErrorKind::Custom: return error.text;
    case AppErrorKind::Cancelled: return "已取消";
  }
  return error.text;
}

AppError explain_disk_full(AppError error, std::string_view what_happened) {
  if (error.is_disk_full()) error.text = "磁盘空间已满，" + std::string(what_happened);
  return error;
}

const char* app_error_kind_name(AppErrorKind kind) {
  switch (kind) {
    case AppErrorKind::Io: return "Io";
    case AppErrorKind::Database: return "Database";
    case AppErrorKind::Json: return "Json";
    case AppErrorKind::NotFound: return "NotFound";
    case AppErrorKind::InvalidInput: return "InvalidInput";
    case AppErrorKind::ProviderNotConfigured: return "ProviderNotConfigured";
    case AppErrorKind::VoiceNotConfigured: return "VoiceNotConfigured";
    case AppErrorKind::Provider: return "Provider";
    case AppErrorKind::Cancelled: return "Cancelled";
    case AppErrorKind::Custom: return "Custom";
  }
  return "Custom";
}

const char* provider_error_kind_name(ProviderErrorKind kind) {
  switch (kind) {
    case ProviderErrorKind::Network: return "Network";
    case ProviderErrorKind::Timeout: return "Timeout";
    case ProviderErrorKind::RateLimited: return "RateLimited";
    case ProviderErrorKind::ServerError: return "ServerError";
    case ProviderErrorKind::ClientError: return "ClientError";
    case ProviderErrorKind::Decode: return "Decode";
  }
  return "Network";
}

}  // namespace quarnelle
