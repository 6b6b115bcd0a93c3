#pragma once
// What the front end receives when a command body fails.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle {

struct CommandError {
  std::string code;
  std::string message;
  std::optional<std::string> kind;  // only for ProviderNotConfigured
};

// The command error code of a provider failure class ("PROVIDER_TIMEOUT", ...).
const char* provider_error_code(ProviderErrorKind kind);

CommandError to_command_error(AppError error);
// {"code", "message"[, "kind"]} in that order; "kind" left out when absent.
nlohmann::ordered_json serialize_command_error(const CommandError& error);
// The failure value of a command call: the serialised record.
nlohmann::ordered_json into_invoke_error(const CommandError& error);

// "Command {} not found": the answer to a call of an unknown command, the same
// whether the core's dispatcher or the desktop shell gives it.
std::string command_not_found_text(std::string_view name);

}  // namespace quarnelle
