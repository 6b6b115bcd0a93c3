#pragma once
// What the updater's tests share: minisign keys made by Debian's minisign, a
// loopback release server with a signed release on it, and a headless core
// whose updater points at that server, keeps its cache and installs into the
// test's temporary folder, and waits for short times.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "release_server.h"
#include "services/updater/snapshot.h"
#include "services/updater/updater_core.h"
#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {

// A minisign key pair in `dir` (no password).
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& dir);
  // The base64 text of the public-key file, as the program is configured.
  const std::string& pubkey_base64() const { return pubkey_base64_; }
  // The base64 text of the signature file of `file`, as a manifest gives it.
  std::string sign(const std::filesystem::path& file, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::string pubkey_base64_;
};

// Deterministic package bytes of `size`.
std::string package_bytes(std::size_t size, char seed = 'a');

inline constexpr const char* kManifestPath = "/quarnelle/update.json";

struct PublishedRelease {
  std::string version;
  std::string package;
  std::string path;       // of the package on the server
  std::string url;
  std::string signature;  // base64 signature text
  nlohmann::ordered_json manifest;
};

class UpdaterHarness {
 public:
  UpdaterHarness();

  // Signs `package` with `key` (the harness's own by default), puts it at
  // /releases/v{version}/{file_name} and the manifest at kManifestPath.
  // `mirrors` are extra URLs for this platform in the manifest.
  PublishedRelease publish(const std::string& version, std::string package,
                           std::vector<std::string> mirrors = {}, const SigningKey* key = nullptr,
                           const std::string& file_name = "quarnelle_amd64.bin");

  // Options pointing at the server, the temp cache and install target, with
  // short waits.
  updater::UpdaterOptions options() const;
  // Sets up the core (once) with `options`.
  TestApp& start(std::optional<updater::UpdaterOptions> custom = std::nullopt);

  TestApp& app() { return *app_; }
  std::filesystem::path cache_dir() const { return temp_ / "cache" / "com.quarnelle.app" / "updates"; }
  std::filesystem::path install_target() const { return temp_ / "install" / "quarnelle"; }

  // The current snapshot; then waits until its phase is `phase` (fails the
  // test after a generous limit).
  updater::Snapshot snapshot();
  updater::Snapshot wait_for_phase(updater::UpdatePhase phase);
  // Polls `condition` until it holds (fails the test after a generous limit).
  void wait_until(const std::function<bool()>& condition);
  // The snapshots of every "updater://state" event so far.
  std::vector<updater::Snapshot> state_events();

  TempDir temp_{"quarnelle-updater"};
  ReleaseServer server;
  SigningKey key;

 private:
  std::unique_ptr<TestApp> app_;
};

// Names of the files directly in `dir`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& dir);

}  // namespace quarnelle::testing
