#pragma once
// The one failure value of every service, command body and background task.
// Converted to CommandError at the command boundary (command_error.h) and to an
// RPC failure kind at the RPC boundary. Never thrown.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarnelle {

// Failure class of a call to an outside AI vendor; the first four are retried.
enum class ProviderErrorKind { Network, Timeout, RateLimited, ServerError, ClientError, Decode };

enum class AppErrorKind {
  Io,
  Database,
  Json,
  NotFound,
  InvalidInput,
  ProviderNotConfigured,
  VoiceNotConfigured,
  Provider,
  Cancelled,
  Custom,
};

// What the system said stands behind an error, where that asks for its own
// words to the person whatever the error's kind and text.
enum class AppErrorCause {
  Unknown,
  DiskFull,  // ENOSPC, EDQUOT, SQLITE_FULL, or ffmpeg's report of them
};

struct AppError {
  AppErrorKind kind = AppErrorKind::Custom;
  // Io, Database, Json: the wrapped error's own text. NotFound, InvalidInput,
  // Custom: the bare sentence. ProviderNotConfigured, VoiceNotConfigured: `msg`.
  // Provider: `detail`.
  std::string text;
  // ProviderNotConfigured only: the provider kind ("video", "image", ...).
  std::string provider_kind;
  // Provider only.
  std::optional<std::uint16_t> status;
  ProviderErrorKind provider_error = ProviderErrorKind::Network;
  // A child process (ffmpeg) that a signal from outside the program ended:
  // the signal's number. Its inputs are not at fault, whatever the text says.
  std::optional<int> stopped_by_signal;
  // Never part of the text: a caller that tells the person asks for it.
  AppErrorCause cause = AppErrorCause::Unknown;

  static AppError make(AppErrorKind k, std::string t) {
    AppError e;
    e.kind = k;
    e.text = std::move(t);
    return e;
  }
  static AppError io(std::string what) { return make(AppErrorKind::Io, std::move(what)); }
  static AppError database(std::string what) { return make(AppErrorKind::Database, std::move(what)); }
  static AppError json(std::string what) { return make(AppErrorKind::Json, std::move(what)); }
  static AppError not_found(std::string what) { return make(AppErrorKind::NotFound, std::move(what)); }
  static AppError invalid_input(std::string what) { return make(AppErrorKind::InvalidInput, std::move(what)); }
  static AppError provider_not_configured(std::string kind, std::string msg) {
    AppError e = make(AppErrorKind::ProviderNotConfigured, std::move(msg));
    e.provider_kind = std::move(kind);
    return e;
  }
  static AppError voice_not_configured(std::string msg) {
    return make(AppErrorKind::VoiceNotConfigured, std::move(msg));
  }
  static AppError provider(std::optional<std::uint16_t> status, ProviderErrorKind kind, std::string detail) {
    AppError e = make(AppErrorKind::Provider, std::move(detail));
    e.status = status;
    e.provider_error = kind;
    return e;
  }
  static AppError cancelled() { return make(AppErrorKind::Cancelled, {}); }
  static AppError custom(std::string what) { return make(AppErrorKind::Custom, std::move(what)); }
  // A lock left poisoned by a failed holder.
  static AppError poisoned_lock() { return custom("poisoned lock: another task failed inside"); }

  bool is(AppErrorKind k) const { return kind == k; }
  bool is_disk_full() const { return cause == AppErrorCause::DiskFull; }
  // The same error with its cause noted.
  AppError because(AppErrorCause why) && {
    cause = why;
    return std::move(*this);
  }
};

// A writer's own words for a full disk: when `error` was caused by one, the
// same error (its kind and cause kept) with the text
// "磁盘空间已满，{what_happened}"; any other error as it is.
AppError explain_disk_full(AppError error, std::string_view what_happened);

// The user-facing text ("未找到: ...", "已取消", ...); also what logs print.
std::string display_app_error(const AppError& error);

// Debug name of a kind ("NotFound").
const char* app_error_kind_name(AppErrorKind kind);
const char* provider_error_kind_name(ProviderErrorKind kind);

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace quarnelle

#define QN_CONCAT_INNER(a, b) a##b
#define QN_CONCAT(a, b) QN_CONCAT_INNER(a, b)

// QN_TRY(auto value, expression_returning_Result);  -- returns the error early.
#define QN_TRY(decl, expr)                                                                                    \
  auto QN_CONCAT(qn_try_, __LINE__) = (expr);                                                                 \
  if (!QN_CONCAT(qn_try_, __LINE__)) return std::unexpected(std::move(QN_CONCAT(qn_try_, __LINE__)).error()); \
  decl = std::move(*QN_CONCAT(qn_try_, __LINE__))

// QN_CHECK(expression_returning_Status_or_Result);
#define QN_CHECK(expr)                                                                \
  do {                                                                                \
    auto qn_check_result = (expr);                                                    \
    if (!qn_check_result) return std::unexpected(std::move(qn_check_result).error()); \
  } while (0)
