#pragma once
// Which chat protocol a stored provider speaks.
//
// Thread-safety: pure functions.

#include <string_view>

namespace quarnelle::brenlow {

// True for an Anthropic-style provider: the `extra` JSON object's text member
// "protocol" decides ("anthropic" → true; "openai" or "openai_compatible" →
// false); in every other case (extra not JSON, no "protocol", another value or
// type) the provider is Anthropic-style exactly when the lower-cased endpoint
// contains "anthropic".
bool is_anthropic_provider(std::string_view extra, std::string_view endpoint);

}  // namespace quarnelle::brenlow
