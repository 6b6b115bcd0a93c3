#pragma once
// Provider share strings: one configured provider (any kind) as one line of
// text, "quarnelle-provider-v1." followed by the standard base64 of a compact
// JSON envelope. The content may be sealed with AES-256-GCM under a key derived
// from a pass phrase. The reader also accepts the brenlow interchange format
// (interchange.h) and then yields its first importable profile.
//
// Thread-safety: pure functions (the writer draws random bytes).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::brenlow {

inline constexpr std::string_view share_prefix = "quarnelle-provider-v1.";

// The content of a share: one provider with its plain key.
struct ShareProvider {
  std::string name;
  std::string endpoint;
  std::string model;
  std::string kind;
  std::string extra;                   // the provider's extra settings as JSON text
  std::optional<std::string> api_key;  // left out when the provider has no key
};
// Compact order: name, endpoint, model, kind, extra, api_key (when present).
nlohmann::ordered_json serialize_share_provider(const ShareProvider& provider);

// Writes a share string; with a non-empty pass phrase (never trimmed) the
// content is sealed. Failures are Custom errors.
Result<std::string> encode_provider_share(const ShareProvider& provider, const std::optional<std::string>& passphrase);

// Reads a share string or an interchange text. Failures are InvalidInput with
// one of the reader's fixed messages; nothing of the input is echoed except
// the unsupported `enc` value.
Result<ShareProvider> decode_provider_share(std::string_view text, const std::optional<std::string>& passphrase);

// d = SHA-256(salt ‖ pass), then 200 000 rounds of d = SHA-256(d ‖ salt ‖ pass).
std::array<std::uint8_t, 32> derive_share_key(std::string_view passphrase, std::string_view salt);

enum class ShareProtocol { Anthropic, OpenAi };
// Trimmed, ASCII lower-cased: "anthropic"; "openai" or "openai_compatible"; else none.
std::optional<ShareProtocol> parse_share_protocol(std::string_view text);

// What the preview command shows of a pasted text.
struct SharePreview {
  std::string name;
  std::string endpoint;
  std::string model;
  std::string kind;
  bool has_key = false;
  std::string format;    // "quarnelle" or "brenlow"
  std::string protocol;  // "anthropic" or "openai"
  bool bundle = false;
  std::vector<std::string> bundle_names;
  std::uint32_t skipped = 0;
};

}  // namespace quarnelle::brenlow

QN_RECORD_FIELDS(quarnelle::brenlow::SharePreview, field("name", &R::name), field("endpoint", &R::endpoint),
                 field("model", &R::model), field("kind", &R::kind), field("hasKey", &R::has_key),
                 field("format", &R::format), field("protocol", &R::protocol), field("bundle", &R::bundle),
                 field("bundleNames", &R::bundle_names), field("skipped", &R::skipped));

namespace quarnelle::brenlow {

void to_json(nlohmann::ordered_json& out, const SharePreview& preview);

// Decodes without a pass phrase (an encrypted share fails with its message)
// or reads the interchange text, and describes the first record.
Result<SharePreview> preview_provider_share(std::string_view text);

}  // namespace quarnelle::brenlow
