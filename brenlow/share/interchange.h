#pragma once
// The brenlow interchange format: a JSON text carrying chat-provider profiles
// between programs built on this kit. Kind "brenlow" holds one profile,
// "brenlow.bundle" a list. The program reads both kinds and writes the single
// kind; the chat protocol is inferred from vendor, model and tool names.
//
// Thread-safety: pure functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/share/share_string.h"
#include "shared/app_error.h"

namespace quarnelle::brenlow {

struct InterchangeProfile {
  std::string name;
  std::string provider;  // vendor name
  std::string base_url;
  std::string api_key;
  std::string model;
  std::string hints_tool_id;
  std::string tool_id;
  std::string auth_type;
};

struct InterchangeImport {
  std::vector<ShareProvider> records;
  std::uint32_t skipped = 0;  // device-bound OAuth profiles left out
  bool bundle = false;
};

// Reads the pasted text. Failures are InvalidInput with the format's messages.
Result<InterchangeImport> parse_brenlow_profile(std::string_view text);

// Reads one profile object (not an object: "缺少 data 对象").
Result<InterchangeProfile> read_interchange_profile(const nlohmann::ordered_json& value);

// Trimmed fields, defaults and the inferred protocol, as a share record.
ShareProvider convert_interchange_profile(const InterchangeProfile& profile);

// The single-profile text, pretty-printed with two-space indentation.
std::string write_brenlow_text(std::string_view name, bool anthropic, std::string_view base_url,
                               std::string_view api_key, std::string_view model);

}  // namespace quarnelle::brenlow
