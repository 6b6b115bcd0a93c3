// The updater end to end against loopback release servers: check, download
// with resume and fail-over, signature check, pause, cancel, reuse of a kept
// package, probing and installation.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "services/updater/package_files.h"
#include "services/updater/sources.h"
#include "shared/atomic_file.h"
#include "support/log_capture.h"
#include "updater_fixture.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using updater::Snapshot;
using updater::UpdatePhase;

// value() throws when the read fails, so a missing file ends the test with an exception instead of
// being compared as empty text.
std::string read_text(const fs::path& path) { return read_file_bytes(path).value(); }

// The phases of the events in order, repeats of one phase folded.
std::vector<std::string> phase_trail(const std::vector<Snapshot>& events) {
  // Each name is compared with the last entry alone, so a phase that comes back later gets a new
  // entry: checking, checking, available, checking folds to checking, available, checking. A
  // download may report its progress a varying number of times, and folding is what lets the tests
  // compare the trail exactly.
  std::vector<std::string> trail;
  for (const auto& event : events) {
    const std::string name(updater::phase_name(event.phase));
    if (trail.empty() || trail.back() != name) trail.push_back(name);
  }
  return trail;
}

// An entry of nullopt stands for a request without a range, that is, one for the whole file.
// Comparing the complete list pins both the number of requests and where each one resumed.
std::vector<std::optional<std::string>> ranges_of(const std::vector<ReleaseRequest>& requests) {
  std::vector<std::optional<std::string>> ranges;
  for (const auto& request : requests) ranges.push_back(request.range);
  return ranges;
}

// ASSERT macros work only in functions returning void, so a refused command is recorded with
// EXPECT and the test goes on. A value that does not parse as a snapshot turns into a default one.
Snapshot reply_snapshot(const CommandReply& reply) {
  EXPECT_TRUE(reply.is_ok()) << reply.value.dump();
  return updater::snapshot_from_json(reply.value).value_or(Snapshot{});
}

TEST(UpdateFlow, AGoodUpdateIsCheckedDownloadedVerifiedAndInstalled) {
  UpdaterHarness harness;
  const auto release = harness.publish("1.3.0", package_bytes(300000));
  TestApp& app = harness.start();

  // With autoDownload the command answers as soon as the transfer has been set going, so the reply
  // says Downloading and the outcome has to be awaited separately.
  const Snapshot answered = reply_snapshot(app.invoke("updater_check", {{"autoDownload", true}}));
  EXPECT_EQ(answered.phase, UpdatePhase::Downloading);
  EXPECT_EQ(answered.version, "1.3.0");
  EXPECT_EQ(answered.body, "新版本 1.3.0 的说明");

  const Snapshot ready = harness.wait_for_phase(UpdatePhase::Ready);
  EXPECT_EQ(ready.downloaded, 300000u);
  EXPECT_EQ(ready.total, 300000u);
  EXPECT_EQ(ready.speed, 0u);
  EXPECT_EQ(ready.source_index, 0u);
  EXPECT_EQ(ready.source, release.url.substr(7, release.url.find('/', 7) - 7));
  EXPECT_FALSE(ready.restored);
  EXPECT_EQ(ready.error, std::nullopt);
  EXPECT_EQ(phase_trail(harness.state_events()),
            (std::vector<std::string>{"checking", "available", "downloading", "verifying", "ready"}));

  // The exact listing also proves that the .part file is gone once the package is ready.
  EXPECT_EQ(file_names(harness.cache_dir()), (std::vector<std::string>{"meta.json", "quarnelle_amd64.bin"}));
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package);
  // meta.json ties the package to its version and signature, which is what a later start needs to
  // judge the kept file. Objects of ordered_json compare in key order, so the order written here
  // counts too.
  EXPECT_EQ(Json::parse(read_text(harness.cache_dir() / "meta.json")),
            (Json{{"version", "1.3.0"}, {"signature", release.signature}, {"file", "quarnelle_amd64.bin"}}));

  const auto sources = app.invoke("updater_sources");
  ASSERT_TRUE(sources.is_ok());
  EXPECT_EQ(sources.value, (Json::array({{{"index", 0}, {"name", ready.source.value()}, {"url", release.url}}})));

  const auto installed = app.invoke("updater_install");
  ASSERT_TRUE(installed.is_ok()) << installed.value.dump();
  EXPECT_EQ(installed.value, nullptr);
  // The phase stays Installing after a successful install. The command answers once the file is in
  // place, so the target can be read without waiting.
  EXPECT_EQ(harness.snapshot().phase, UpdatePhase::Installing);
  EXPECT_EQ(read_text(harness.install_target()), release.package);
  struct stat info{};
  ASSERT_EQ(::stat(harness.install_target().c_str(), &info), 0);
  // The mask drops the file-type bits from st_mode. What remains must be 0755, since the installed
  // file has to be executable.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
}

// The manifest of `release` declares `size` for the package.
void declare_size(UpdaterHarness& harness, PublishedRelease& release, const Json& size) {
  release.manifest["platforms"]["linux-x86_64"]["size"] = size;
  harness.server.put(kManifestPath, release.manifest.dump(), "application/json");
}

TEST(UpdateFlow, APackageStreamsToDiskUpToTheSizeTheManifestDeclares) {
  struct Case {
    std::uint64_t declared;
    bool with_length;  // false: the body ends when the server closes
    std::optional<std::string> error;
  };
  // The package has 300000 bytes. Declaring exactly that is accepted, and declaring one byte less
  // is refused, which pins the limit to the byte. Both are run without a length as well, because
  // then the excess can be noticed only by counting what arrives.
  const Case cases[] = {
      {300000, true, std::nullopt},
      {300000, false, std::nullopt},
      {299999, true, "更新包比更新清单声明的 299999 字节大，已删除"},
      {299999, false, "更新包比更新清单声明的 299999 字节大，已删除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.declared << (c.with_length ? " with" : " without") << " a length");
    UpdaterHarness harness;
    auto release = harness.publish("1.3.0", package_bytes(300000));
    declare_size(harness, release, c.declared);
    // The server has to be told before the check, because the check starts the download straight
    // away.
    if (!c.with_length) harness.server.omit_length_next(release.path);
    TestApp& app = harness.start();
    app.invoke("updater_check", {{"autoDownload", true}});
    if (!c.error) {
      EXPECT_EQ(harness.wait_for_phase(UpdatePhase::Ready).total, 300000u);
      EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package);
      continue;
    }
    const Snapshot refused = harness.wait_for_phase(UpdatePhase::Error);
    EXPECT_EQ(refused.error, c.error);
    // The refusal resets the counter along with deleting the file, so the page does not show
    // progress for bytes that no longer exist.
    EXPECT_EQ(refused.downloaded, 0u);
    EXPECT_TRUE(file_names(harness.cache_dir()).empty());
    // One request means that an oversized package is not retried, unlike a broken connection.
    EXPECT_EQ(harness.server.requests(release.path).size(), 1u);
  }

  // A size that is not a byte count makes the manifest unusable.
  UpdaterHarness harness;
  auto release = harness.publish("1.3.0", package_bytes(1000));
  // The literal becomes a JSON string. It spells the right number of bytes and is still refused,
  // so the type is checked and no conversion is attempted. The check itself fails here, before a
  // download begins.
  declare_size(harness, release, "1000");
  const auto reply = harness.start().invoke("updater_check", {{"autoDownload", true}});
  EXPECT_EQ(reply.value, "检查更新失败：更新清单里本平台（linux-x86_64）安装包的 size 不是字节数");
}

TEST(UpdateFlow, ABadSignatureDeletesThePackageAndReportsIt) {
  UpdaterHarness harness;
  // The second key pair lives in its own folder, beside the harness's "keys". The signature is
  // therefore well formed but does not belong to the public key in the options.
  SigningKey stranger(harness.temp_ / "stranger");
  harness.publish("1.3.0", package_bytes(50000), {}, &stranger);
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", true}});

  const Snapshot failed = harness.wait_for_phase(UpdatePhase::Error);
  ASSERT_TRUE(failed.error);
  EXPECT_TRUE(failed.error->starts_with("更新包签名校验失败，已删除，请重新下载：签名不匹配：")) << *failed.error;
  // Both counters go back to zero although the 50000 bytes had arrived, because the file they
  // described has been deleted.
  EXPECT_EQ(failed.downloaded, 0u);
  EXPECT_EQ(failed.total, 0u);
  EXPECT_TRUE(file_names(harness.cache_dir()).empty());
  // Install is refused with its own message outside the ready state, so a rejected package cannot
  // be installed by asking again.
  EXPECT_EQ(app.invoke("updater_install").value, "更新包还没下载完成");
}

TEST(UpdateFlow, WithoutAPublicKeyNoPackageIsAccepted) {
  UpdaterHarness harness;
  harness.publish("1.3.0", package_bytes(5000));
  auto options = harness.options();
  // The package is signed correctly and only the configured key is missing. The download still
  // runs, and the refusal comes at the verification step.
  options.channel.pubkey.reset();
  TestApp& app = harness.start(options);
  app.invoke("updater_check", {{"autoDownload", true}});
  EXPECT_EQ(harness.wait_for_phase(UpdatePhase::Error).error,
            "更新包签名校验失败，已删除，请重新下载：配置里缺少更新签名公钥（plugins.updater.pubkey）");
}

TEST(UpdateFlow, AnInterruptedDownloadResumesFromThePartialFile) {
  // CutOff ends the connection after the given number of bytes, while Stall leaves it open and
  // sends nothing more, so the updater has to notice by its own stall limit.
  enum class Break { CutOff, Stall };
  struct Case {
    const char* what;
    Break interruption;
    bool server_ignores_range;
    std::vector<std::optional<std::string>> ranges;
  };
  const std::vector<Case> cases = {
      {"cut off, the server honours the range", Break::CutOff, false, {std::nullopt, "bytes=100000-"}},
      {"cut off, the server sends the whole file again", Break::CutOff, true, {std::nullopt, "bytes=100000-"}},
      // The body stops past the stall limit after bytes came: the same source
      // is asked again for the rest.
      {"stalled", Break::Stall, false, {std::nullopt, "bytes=100000-"}},
  };
  for (const auto& c : cases) {
    UpdaterHarness harness;
    const auto release = harness.publish("1.3.0", package_bytes(250000));
    if (c.interruption == Break::CutOff) harness.server.cut_next(release.path, 100000);
    else harness.server.hold_next(release.path, 100000);
    // The second request still carries the range, but the answer begins at byte 0. Appending it to
    // the kept 100000 bytes would give a 350000-byte file, so the partial file must be started
    // over; the comparison with the package below shows that it is.
    if (c.server_ignores_range) harness.server.ignore_range_next(release.path);
    TestApp& app = harness.start();
    app.invoke("updater_check", {{"autoDownload", true}});

    const Snapshot ready = harness.wait_for_phase(UpdatePhase::Ready);
    EXPECT_EQ(ready.total, 250000u) << c.what;
    EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package) << c.what;
    // Exactly two requests are expected, the first for the whole file and the second from byte
    // 100000.
    EXPECT_EQ(ranges_of(harness.server.requests(release.path)), c.ranges) << c.what;
  }
}

TEST(UpdateFlow, APartialFileTheServerRejectsIsThrownAwayAndFetchedAgain) {
  UpdaterHarness harness;
  const auto release = harness.publish("1.3.0", package_bytes(20000));
  // No core has run yet, so the test makes the cache folder itself before planting files in it.
  fs::create_directories(harness.cache_dir());
  // The planted file is longer than the package: resuming asks for bytes from 30000 on, and a
  // 20000-byte file has none there. The updater must then drop the partial file and ask once more
  // without a range.
  ASSERT_TRUE(write_file_atomically(harness.cache_dir() / "quarnelle_amd64.bin.part", package_bytes(30000, 'z')));
  ASSERT_TRUE(write_file_atomically(harness.cache_dir() / "old_package.bin.part", "left from another release"));
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", true}});

  harness.wait_for_phase(UpdatePhase::Ready);
  EXPECT_EQ(ranges_of(harness.server.requests(release.path)),
            (std::vector<std::optional<std::string>>{"bytes=30000-", std::nullopt}));
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package);
  // The leftover of the other release must be gone as well, although its name does not match the
  // package being fetched.
  EXPECT_EQ(file_names(harness.cache_dir()), (std::vector<std::string>{"meta.json", "quarnelle_amd64.bin"}));
}

TEST(UpdateFlow, AFailingSourceIsGivenUpForTheNextWithTheKeptBytes) {
  UpdaterHarness harness;
  ReleaseServer mirror;
  // The sizes are chosen for the notice checked at the end: 1572864 bytes are 1.5 * 1048576, shown
  // as 1.5 MB. The package is a little over 2 MB, so the first source breaks off well before its
  // end.
  const std::string package = package_bytes(2 * 1048576 + 4096);
  const std::string mirror_path = "/mirror/quarnelle_amd64.bin";
  mirror.put(mirror_path, package);
  const auto release = harness.publish("1.3.0", package, {mirror.url(mirror_path)});
  // Bytes come, then the source keeps answering 503 without any.
  harness.server.cut_next(release.path, 1572864);
  // Three failures without any bytes use up the source. The request that was cut off does not
  // count among them because it brought data, hence four requests to the first source in all.
  for (int i = 0; i < 3; ++i) harness.server.fail_next(release.path, 503, "busy now\nsecond line");
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", true}});

  const Snapshot ready = harness.wait_for_phase(UpdatePhase::Ready);
  const std::string first_name = updater::source_label(release.url);
  const std::string mirror_name = updater::source_label(mirror.url(mirror_path));
  EXPECT_EQ(ready.source_index, 1u);
  EXPECT_EQ(ready.source, mirror_name);
  EXPECT_EQ(harness.server.requests(release.path).size(), 4u);
  // The mirror is asked only for what is missing. Bytes from one source are continued with bytes
  // from another, which works because both serve the same package.
  EXPECT_EQ(ranges_of(mirror.requests(mirror_path)), (std::vector<std::optional<std::string>>{"bytes=1572864-"}));
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), package);
  // The loop keeps the last notice seen, so the comparison is with the most recent message rather
  // than the first.
  std::optional<std::string> notice;
  for (const auto& event : harness.state_events())
    if (event.notice) notice = event.notice;
  EXPECT_EQ(notice, first_name + " 连接中断，已切换到 " + mirror_name + " 继续下载（已保留 1.5 MB）");
}

TEST(UpdateFlow, SourcesThatRefuseOrKeepFailingEndTheRun) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    // How often the source is asked before it is given up: once for a final refusal such as 404,
    // three times for answers that may pass, such as 503 and 429.
    std::size_t requests_to_first;
    // The status, followed by the body where it is readable text. The HTML page is left out, and
    // the bracketed session tag is stripped from the message.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"404 gives the source up at once", 404, "<html>gone</html>", 1, "HTTP 404"},
      {"503 three times gives it up", 503, "busy now", 3, "HTTP 503：busy now"},
      {"429 with a session tag", 429, "[session-ab12] quota exceeded", 3, "HTTP 429：quota exceeded"},
  };
  for (const auto& c : cases) {
    UpdaterHarness harness;
    const auto release = harness.publish("1.3.0", package_bytes(1000));
    // Three failures are queued in each case. If a 404 were retried, the extra requests would meet
    // them and show up in the count.
    for (int i = 0; i < 3; ++i) harness.server.fail_next(release.path, c.status, c.body);
    TestApp& app = harness.start();
    app.invoke("updater_check", {{"autoDownload", true}});

    const Snapshot failed = harness.wait_for_phase(UpdatePhase::Error);
    EXPECT_EQ(failed.error, "所有下载源都失败了") << c.what;
    // The release has no mirrors, so the list of failures holds just the one source.
    EXPECT_EQ(failed.failures, (std::vector<updater::SourceFailure>{{updater::source_label(release.url), c.reason}}))
        << c.what;
    EXPECT_EQ(harness.server.requests(release.path).size(), c.requests_to_first) << c.what;
  }
}

TEST(UpdateFlow, PauseKeepsThePartialFileAndStartResumesIt) {
  UpdaterHarness harness;
  const auto release = harness.publish("1.3.0", package_bytes(400000));
  harness.server.hold_next(release.path, 150000);
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", true}});
  const fs::path partial = harness.cache_dir() / "quarnelle_amd64.bin.part";
  // Waiting for the file size, not just for the request, makes sure that the 150000 bytes are on
  // disk before the pause. Otherwise the range expected after the resume would depend on timing.
  harness.wait_until([&] { return updater::partial_file_size(partial) == 150000; });

  const Snapshot pausing = reply_snapshot(app.invoke("updater_pause"));
  // Pausing is only a request to the running download. The reply still says Downloading, and
  // Paused follows once the transfer has stopped.
  EXPECT_EQ(pausing.phase, UpdatePhase::Downloading);
  const Snapshot paused = harness.wait_for_phase(UpdatePhase::Paused);
  EXPECT_EQ(paused.speed, 0u);
  EXPECT_EQ(paused.total, 400000u);
  // The held response is let go only after the pause. The size checked next shows that nothing it
  // sends afterwards reaches the partial file.
  harness.server.release_holds();
  EXPECT_EQ(updater::partial_file_size(partial), 150000u);

  const Snapshot resumed = reply_snapshot(app.invoke("updater_start"));
  EXPECT_EQ(resumed.phase, UpdatePhase::Downloading);
  // The total is known at once, before the server has answered the second request, because it was
  // kept through the pause.
  EXPECT_EQ(resumed.total, 400000u);
  harness.wait_for_phase(UpdatePhase::Ready);
  const auto requests = harness.server.requests(release.path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].range, "bytes=150000-");
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package);
}

TEST(UpdateFlow, CancelEmptiesTheCacheAndKeepsTheRelease) {
  // Cancelling takes two paths: with a download running, it has to be stopped first; after a
  // pause, no transfer is left to wait for.
  for (const bool pause_first : {false, true}) {
    UpdaterHarness harness;
    const auto release = harness.publish("1.3.0", package_bytes(400000));
    harness.server.hold_next(release.path, 100000);
    TestApp& app = harness.start();
    app.invoke("updater_check", {{"autoDownload", true}});
    const fs::path partial = harness.cache_dir() / "quarnelle_amd64.bin.part";
    harness.wait_until([&] { return updater::partial_file_size(partial) == 100000; });
    if (pause_first) {
      app.invoke("updater_pause");
      harness.wait_for_phase(UpdatePhase::Paused);
      EXPECT_EQ(updater::partial_file_size(partial), 100000u);
    }

    const Snapshot answered = reply_snapshot(app.invoke("updater_cancel"));
    // From the paused state the cancel is finished when the command answers, so the reply already
    // says Available. A running download is merely told to stop, so the reply still says
    // Downloading and the phase is awaited below.
    EXPECT_EQ(answered.phase, pause_first ? UpdatePhase::Available : UpdatePhase::Downloading);
    const Snapshot available = harness.wait_for_phase(UpdatePhase::Available);
    EXPECT_EQ(available.version, "1.3.0");
    EXPECT_EQ(available.body, "新版本 1.3.0 的说明");
    EXPECT_EQ(available.downloaded, 0u);
    // Progress and chosen source are cleared, while the version and notes found by the check
    // remain, so the download can be started again without another check.
    EXPECT_EQ(available.source_index, std::nullopt);
    harness.server.release_holds();
    EXPECT_TRUE(file_names(harness.cache_dir()).empty()) << "pause first: " << pause_first;
  }
}

TEST(UpdateFlow, StartingFromAnotherSourceSupersedesTheRunningDownload) {
  UpdaterHarness harness;
  ReleaseServer mirror;
  const std::string package = package_bytes(300000);
  mirror.put("/m/quarnelle_amd64.bin", package);
  const auto release = harness.publish("1.3.0", package, {mirror.url("/m/quarnelle_amd64.bin")});
  harness.server.hold_next(release.path, 50000);
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", true}});
  // The first download has to be under way for the new start to supersede it; without this wait it
  // might not have reached the server yet.
  harness.server.wait_until_holding();

  // Index 0 is the URL of the release itself and the mirrors follow, so 1 is the mirror. The
  // restart flag discards what the first source sent, which is why the mirror sees a request
  // without a range.
  const Snapshot answered = reply_snapshot(app.invoke("updater_start_with", {{"sourceIndex", 1}, {"restart", true}}));
  EXPECT_EQ(answered.phase, UpdatePhase::Downloading);
  const Snapshot ready = harness.wait_for_phase(UpdatePhase::Ready);
  // The first source is still holding its response when the mirror's package is ready, so the new
  // download does not depend on the old one finishing.
  harness.server.release_holds();
  EXPECT_EQ(ready.source_index, 1u);
  EXPECT_EQ(ranges_of(mirror.requests("/m/quarnelle_amd64.bin")), (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), package);
  // A start without index or restart leaves a ready package alone.
  EXPECT_EQ(reply_snapshot(app.invoke("updater_start")).phase, UpdatePhase::Ready);
}

TEST(UpdateFlow, AKeptPackageIsReusedAfterARestartOnlyWhileItVerifies) {
  UpdaterHarness harness;
  const auto release = harness.publish("1.3.0", package_bytes(60000));
  harness.start().invoke("updater_check", {{"autoDownload", true}});
  harness.wait_for_phase(UpdatePhase::Ready);

  // The program starts again: the verified package is taken over.
  harness.start();
  const Snapshot restored = reply_snapshot(harness.app().invoke("updater_check", {{"autoDownload", true}}));
  EXPECT_EQ(restored.phase, UpdatePhase::Ready);
  EXPECT_TRUE(restored.restored);
  EXPECT_EQ(restored.downloaded, 60000u);
  EXPECT_EQ(restored.total, 60000u);
  // The server's request list spans both starts, so one request means that the second start
  // downloaded nothing.
  EXPECT_EQ(harness.server.requests(release.path).size(), 1u);

  // A package damaged on disk fails at install and stays ready for another try.
  std::string damaged = release.package;
  // Flipping one bit leaves the length at 60000, so a size comparison would not notice the damage;
  // it takes the signature check.
  damaged[100] ^= 0x40;
  ASSERT_TRUE(write_file_atomically(harness.cache_dir() / "quarnelle_amd64.bin", damaged));
  const auto install = harness.app().invoke("updater_install");
  ASSERT_EQ(install.kind, CommandReplyKind::error);
  EXPECT_TRUE(install.value.get<std::string>().starts_with("签名不匹配：")) << install.value.dump();
  const Snapshot after = harness.snapshot();
  // The phase stays Ready while the error field carries the same text that the caller received.
  // Nothing may have been written to the install target.
  EXPECT_EQ(after.phase, UpdatePhase::Ready);
  EXPECT_EQ(after.error, install.value.get<std::string>());
  EXPECT_FALSE(fs::exists(harness.install_target()));

  // At the next start the damaged package is thrown away and fetched again.
  harness.start();
  const Snapshot refetching = reply_snapshot(harness.app().invoke("updater_check", {{"autoDownload", true}}));
  EXPECT_EQ(refetching.phase, UpdatePhase::Downloading);
  const Snapshot ready = harness.wait_for_phase(UpdatePhase::Ready);
  EXPECT_FALSE(ready.restored);
  // The second request is the new download, and restored is false because the package did not come
  // from the cache this time.
  EXPECT_EQ(harness.server.requests(release.path).size(), 2u);
  EXPECT_EQ(read_text(harness.cache_dir() / "quarnelle_amd64.bin"), release.package);
}

TEST(UpdateFlow, ChecksRecordWhatTheManifestSays) {
  UpdaterHarness harness;
  harness.publish("1.3.0", package_bytes(1000));
  TestApp& app = harness.start();

  const Snapshot available = reply_snapshot(app.invoke("updater_check", {{"autoDownload", false}}));
  EXPECT_EQ(available.phase, UpdatePhase::Available);
  // With autoDownload off, finding a version must not touch the package at all.
  EXPECT_EQ(harness.server.requests("/releases/v1.3.0/quarnelle_amd64.bin").size(), 0u);

  // A failed look-up keeps the earlier state and says why only to the caller.
  harness.server.fail_next(kManifestPath, 500, "oops");
  const auto failed = app.invoke("updater_check", {{"autoDownload", false}});
  ASSERT_EQ(failed.kind, CommandReplyKind::error);
  EXPECT_TRUE(failed.value.get<std::string>().starts_with("检查更新失败：")) << failed.value.dump();
  // The whole snapshot is compared, so neither the phase nor the error field may show a trace of
  // the failed look-up.
  EXPECT_EQ(harness.snapshot(), available);

  // No newer version: everything is forgotten.
  harness.publish("1.2.0", package_bytes(1000));
  EXPECT_EQ(reply_snapshot(app.invoke("updater_check", {{"autoDownload", true}})), Snapshot{});
  EXPECT_EQ(app.invoke("updater_sources").value, "还没有检查到新版本");
  // The failed look-up appears as checking followed by available again: the earlier state is
  // announced once more so that the page does not stay at checking.
  EXPECT_EQ(phase_trail(harness.state_events()),
            (std::vector<std::string>{"checking", "available", "checking", "available", "checking", "idle"}));
}

TEST(UpdateFlow, ABuildWithoutAManifestAddressStaysIdleAndSaysSoOnce) {
  UpdaterHarness harness;
  auto options = harness.options();
  options.channel.endpoints.clear();
  // The capture is set up before the core starts, so a message logged during startup would be
  // counted too.
  LogCapture log(updater::kLogTarget);
  TestApp& app = harness.start(options);
  // The page's first check and a later one.
  for (int check = 0; check < 2; ++check) {
    const auto reply = app.invoke("updater_check", {{"autoDownload", true}});
    ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
    EXPECT_EQ(reply_snapshot(reply), Snapshot{});
  }
  EXPECT_EQ(harness.snapshot(), Snapshot{});
  // Not even a checking event is sent, so the page sees no sign of a check that has nowhere to
  // look.
  EXPECT_TRUE(harness.state_events().empty());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"[updater] 这个版本没有配置更新清单地址，不检查更新"}));
}

TEST(UpdateFlow, ProbesTellWhichSourcesServeThePackage) {
  UpdaterHarness harness;
  ReleaseServer mirror;
  mirror.fail_next("/gone.bin", 404, "<html><body>Not here</body></html>", "text/html");
  mirror.fail_next("/busy.bin", 503, "\nbusy now\n");
  // The sources cover the three answers a probe can give: available, refused, and null for
  // undecided. A 404 is a definite no, while a 503 or a closed port says nothing lasting about the
  // package.
  const auto release = harness.publish("1.3.0", package_bytes(1000),
                                       {mirror.url("/gone.bin"), mirror.url("/busy.bin"), "http://127.0.0.1:1/closed.bin"});
  TestApp& app = harness.start();
  app.invoke("updater_check", {{"autoDownload", false}});

  const auto reply = app.invoke("updater_probe_sources");
  ASSERT_TRUE(reply.is_ok()) << reply.value.dump();
  ASSERT_EQ(reply.value.size(), 4u);
  EXPECT_EQ(reply.value[0], (Json{{"index", 0}, {"available", true}, {"reason", nullptr}}));
  EXPECT_EQ(reply.value[1], (Json{{"index", 1}, {"available", false}, {"reason", "HTTP 404"}}));
  EXPECT_EQ(reply.value[2], (Json{{"index", 2}, {"available", nullptr}, {"reason", "HTTP 503：busy now"}}));
  EXPECT_EQ(reply.value[3]["index"], 3);
  EXPECT_EQ(reply.value[3]["available"], nullptr);
  // The text for a refused connection is not pinned because it may vary with the system; it merely
  // has to be there.
  EXPECT_TRUE(reply.value[3]["reason"].is_string() && !reply.value[3]["reason"].get<std::string>().empty());
  // The probe asks for the first byte alone, so it learns whether the package is served without
  // downloading it.
  EXPECT_EQ(ranges_of(harness.server.requests(release.path)), (std::vector<std::optional<std::string>>{"bytes=0-0"}));
  EXPECT_EQ(harness.snapshot().phase, UpdatePhase::Available);
}

}  // namespace
}  // namespace quarnelle::testing
