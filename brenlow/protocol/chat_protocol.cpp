#include "brenlow/protocol/chat_protocol.h"

namespace quarnelle::brenlow {

std::string_view serialize_provider_protocol(ProviderProtocol protocol) {
  return protocol == ProviderProtocol::Anthropic ? "anthropic" : "openai_compatible";
}

std::string_view provider_protocol_debug_name(ProviderProtocol protocol) {
  return protocol == ProviderProtocol::Anthropic ? "Anthropic" : "OpenAiCompatible";
}

}  // namespace quarnelle::brenlow
