#pragma once
// The release lookup behind the update check: fetches the release manifest
// from the configured addresses (in order, until one answers) and says
// whether it offers a version newer than the running one, with this
// platform's package URL and signature.
//
// Manifest (JSON object):
//   "version"    text, semantic version with or without a leading "v"
//   "notes"      optional text
//   "platforms"  object: platform key -> {"url": text, "signature": text,
//                "size": optional package size in bytes}
//   "mirrors"    optional object: platform key -> array of URL texts
// The platform of this build is "linux-x86_64". An address answering 204 has
// no update to offer.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "services/updater/updater_core.h"

namespace quarnelle::updater {

inline constexpr const char* kPlatformKey = "linux-x86_64";

// A lookup ready to run; building fails when no manifest address is
// configured or one of them is not an http(s) URL.
class ReleaseLookup {
 public:
  static std::expected<ReleaseLookup, std::string> build(const UpdaterOptions& options);

  // None when the manifest's version is not newer than the running version.
  std::expected<std::optional<Release>, std::string> check() const;

 private:
  ReleaseLookup(std::vector<std::string> endpoints, std::string current_version, std::chrono::milliseconds timeout)
      : endpoints_(std::move(endpoints)), current_version_(std::move(current_version)), timeout_(timeout) {}
  std::expected<std::optional<Release>, std::string> check_endpoint(const std::string& endpoint) const;

  std::vector<std::string> endpoints_;
  std::string current_version_;
  std::chrono::milliseconds timeout_;
};

// Semantic-version order (pre-releases below their release, build metadata
// ignored). None when either text is not a version.
std::optional<bool> is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace quarnelle::updater
