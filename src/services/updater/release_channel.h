#pragma once
// The updater section of the program's built-in configuration: the release
// manifest addresses and the minisign public key that signs update packages.
// Both are build settings (CMake cache entries QUARNELLE_UPDATER_ENDPOINT and
// QUARNELLE_UPDATER_PUBKEY); a build without them has no manifest address and
// no key, so it never checks (the updater stays idle) and accepts no package.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quarnelle::updater {

struct ReleaseChannel {
  // Manifest addresses, tried in order.
  std::vector<std::string> endpoints;
  // Base64 text of a minisign public-key file; none when not configured.
  std::optional<std::string> pubkey;
};

// The channel this program was built with.
ReleaseChannel built_in_release_channel();

// The public key, or "配置里缺少更新签名公钥（plugins.updater.pubkey）".
std::expected<std::string, std::string> read_updater_pubkey(const ReleaseChannel& channel);

}  // namespace quarnelle::updater
