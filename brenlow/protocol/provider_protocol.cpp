#include "brenlow/protocol/provider_protocol.h"

#include "brenlow/protocol/text.h"
#include "shared/strict_json.h"

namespace quarnelle::brenlow {

bool is_anthropic_provider(std::string_view extra, std::string_view endpoint) {
  auto parsed = parse_strict_json(extra, last_repeated_key_wins());
  if (parsed && parsed->is_object()) {
    auto protocol = parsed->find("protocol");
    if (protocol != parsed->end() && protocol->is_string()) {
      const auto& name = protocol->get_ref<const std::string&>();
      if (name == "anthropic") return true;
      if (name == "openai" || name == "openai_compatible") return false;
    }
  }
  // ASCII lower-casing suffices: no other character lower-cases into the
  // letters of "anthropic" without a combining mark in between.
  return ascii_lower(endpoint).find("anthropic") != std::string::npos;
}

}  // namespace quarnelle::brenlow
