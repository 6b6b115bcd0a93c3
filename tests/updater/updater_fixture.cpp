/*
 * Builds the surroundings the updater tests run in: key pairs and signatures from the minisign
 * program, releases on a loopback server, and a headless core configured to use them. A test
 * publishes a release first, then starts the core and sends it commands; publishing again changes
 * what the next check finds. Since downloads run on their own, progress is observed by polling
 * snapshots or by reading the events collected so far. Files live in the harness's temporary
 * folder, so the cache and install target survive a restart of the core. Broken preparation
 * throws, whereas an expired wait records a test failure and returns.
 */
#include "updater_fixture.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "shared/atomic_file.h"
#include "shared/base64.h"
#include "support/run_program.h"

namespace quarnelle::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) throw std::runtime_error("cannot read " + path.string());
  return *bytes;
}

}  // namespace

SigningKey::SigningKey(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir_);
  // -W creates the key without a password, so that no prompt blocks the run, and -f overwrites
  // existing key files.
  const auto outcome = run_program({MINISIGN_PROGRAM, "-G", "-f", "-W", "-p", (dir_ / "key.pub").string(), "-s",
                                    (dir_ / "key.sec").string()});
  if (outcome.exit_code != 0) throw std::runtime_error("minisign -G failed (is minisign installed?)");
  // The whole text of the key file is encoded, comment line included, not just the key in it.
  pubkey_base64_ = base64_encode(read_text(dir_ / "key.pub"));
}

std::string SigningKey::sign(const fs::path& file, bool legacy) const {
  const fs::path signature = file.string() + ".minisig";
  std::vector<std::string> argv{MINISIGN_PROGRAM, "-S", "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                "-x", signature.string()};
  // -l selects minisign's older format, which signs the file itself instead of its hash.
  if (legacy) argv.push_back("-l");
  if (run_program(argv).exit_code != 0) throw std::runtime_error("minisign -S failed");
  return base64_encode(read_text(signature));
}

std::string package_bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // The cast to unsigned char keeps a negative char from being sign-extended. The arithmetic is
  // unsigned and wraps at 32 bits, so a seed gives the same bytes on each run, and a shorter
  // package is a prefix of a longer one.
  std::uint32_t state = static_cast<unsigned char>(seed) * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top eight bits are taken because the low bits of such a generator repeat after short
    // periods.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Members are initialised in the order of their declaration. temp_ stands before key in the class
// and must stay there, because the key files are written into that folder.
UpdaterHarness::UpdaterHarness() : key(temp_ / "keys") {}

PublishedRelease UpdaterHarness::publish(const std::string& version, std::string package,
                                         std::vector<std::string> mirrors, const SigningKey* signing_key,
                                         const std::string& file_name) {
  PublishedRelease release;
  release.version = version;
  release.path = "/releases/v" + version + "/" + file_name;
  release.url = server.url(release.path);
  const fs::path local = temp_ / "published" / ("v" + version) / file_name;
  fs::create_directories(local.parent_path());
  // minisign signs a file on disk, so the package is written out first. It is moved into the
  // release only after that, when the parameter is no longer needed.
  if (!write_file_atomically(local, package)) throw std::runtime_error("cannot write package");
  release.signature = (signing_key ? *signing_key : key).sign(local);
  release.package = std::move(package);

  release.manifest = {{"version", version},
                      {"notes", "新版本 " + version + " 的说明"},
                      {"pub_date", "2025-01-01T00:00:00Z"},
                      {"platforms", {{"linux-x86_64", {{"signature", release.signature}, {"url", release.url}}}}}};
  // The mirrors entry is left out when there are none, so the manifest then has a single source.
  if (!mirrors.empty()) release.manifest["mirrors"] = {{"linux-x86_64", mirrors}};
  server.put(release.path, release.package);
  server.put(kManifestPath, release.manifest.dump(), "application/json");
  return release;
}

updater::UpdaterOptions UpdaterHarness::options() const {
  updater::UpdaterOptions options;
  options.channel.endpoints = {server.url(kManifestPath)};
  options.channel.pubkey = key.pubkey_base64();
  options.current_version = "1.2.0";
  options.cache_home = temp_ / "cache";
  options.install_target = install_target();
  // The waits are short to keep the tests quick. The stall limit is the longest of those a passing
  // test has to sit through, in the stalled download.
  options.timings.wait_slice = 50ms;
  options.timings.retry_wait = 100ms;
  options.timings.retry_step = 20ms;
  options.timings.stall_limit = 2s;
  options.timings.emit_interval = 20ms;
  options.timings.connect_timeout = 5s;
  options.timings.probe_timeout = 5s;
  return options;
}

TestApp& UpdaterHarness::start(std::optional<updater::UpdaterOptions> custom) {
  fs::create_directories(install_target().parent_path());
  SetupOptions setup;
  setup.updater = custom ? std::move(*custom) : options();
  // The new core is constructed before the assignment destroys the previous one.
  app_ = std::make_unique<TestApp>(std::move(setup));
  return *app_;
}

updater::Snapshot UpdaterHarness::snapshot() { return updater::current_update_snapshot(*app_->handle()); }

updater::Snapshot UpdaterHarness::wait_for_phase(updater::UpdatePhase phase) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < limit) {
    auto current = snapshot();
    // The snapshot that matched is the one returned, so the phase cannot change between the test
    // and the return. A phase shorter than the 5 ms pause may be missed; look for those in
    // state_events().
    if (current.phase == phase) return current;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "the updater never reached phase " << updater::phase_name(phase) << "; it is in "
                << updater::phase_name(snapshot().phase);
  return snapshot();
}

void UpdaterHarness::wait_until(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) {
      // ADD_FAILURE does not stop the test, so the caller carries on after a timeout.
      ADD_FAILURE() << "the awaited condition never held";
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::vector<updater::Snapshot> UpdaterHarness::state_events() {
  std::vector<updater::Snapshot> snapshots;
  // Events are read from the current core, so call start first.
  for (const auto& payload : app_->events->payloads("updater://state")) {
    auto parsed = updater::snapshot_from_json(payload);
    EXPECT_TRUE(parsed.has_value()) << payload.dump();
    if (parsed) snapshots.push_back(std::move(*parsed));
  }
  return snapshots;
}

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload a missing folder gives an empty list instead of an exception.
  // Sorting follows because directory order is unspecified.
  for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quarnelle::testing
