#pragma once
// The two chat wire protocols a vendor may speak.

#include <string_view>

namespace quarnelle::brenlow {

enum class ProviderProtocol { OpenAiCompatible, Anthropic };

// "openai_compatible" or "anthropic": the JSON form.
std::string_view serialize_provider_protocol(ProviderProtocol protocol);
// "OpenAiCompatible" or "Anthropic": the debug form used in messages.
std::string_view provider_protocol_debug_name(ProviderProtocol protocol);

}  // namespace quarnelle::brenlow
