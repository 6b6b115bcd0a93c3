/*
 * Turns two build-time macros into a ReleaseChannel and hands out its key, or an error text when
 * there is none.
 */
#include "services/updater/release_channel.h"

#ifndef QUARNELLE_UPDATER_ENDPOINT
#define QUARNELLE_UPDATER_ENDPOINT ""
#endif
#ifndef QUARNELLE_UPDATER_PUBKEY
#define QUARNELLE_UPDATER_PUBKEY ""
#endif

namespace quarnelle::updater {

ReleaseChannel built_in_release_channel() {
  ReleaseChannel channel;
  const std::string endpoint = QUARNELLE_UPDATER_ENDPOINT;
  const std::string pubkey = QUARNELLE_UPDATER_PUBKEY;
  // An empty setting is left out rather than stored, so callers can test for an empty list or a
  // missing key.
  if (!endpoint.empty()) channel.endpoints.push_back(endpoint);
  if (!pubkey.empty()) channel.pubkey = pubkey;
  return channel;
}

std::expected<std::string, std::string> read_updater_pubkey(const ReleaseChannel& channel) {
  if (!channel.pubkey) return std::unexpected(std::string("配置里缺少更新签名公钥（plugins.updater.pubkey）"));
  return *channel.pubkey;
}

}  // namespace quarnelle::updater
