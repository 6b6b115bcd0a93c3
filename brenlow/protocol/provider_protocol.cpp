#include "brenlow/protocol/provider_protocol.h"

#include "shared/strict_json.h"

namespace quarnelle::brenlow {

namespace {

bool endpoint_names_anthropic(std::string_view endpoint) {
  // ASCII lower-casing suffices: no other character lower-cases into the
  // letters of "anthropic" without a combining mark in between.
  constexpr std::string_view word = "anthropic";
  if (endpoint.size() < word.size()) return false;
  for (std::size_t start = 0; start + word.size() <= endpoint.size(); ++start) {
    std::size_t i = 0;
    while (i < word.size()) {
      char c = endpoint[start + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) break;
      ++i;
    }
    if (i == word.size()) return true;
  }
  return false;
}

}  // namespace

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
  return endpoint_names_anthropic(endpoint);
}

}  // namespace quarnelle::brenlow
