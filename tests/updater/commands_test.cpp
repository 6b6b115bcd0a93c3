// The nine updater commands before anything is known: what each answers in
// the idle state and without an initialised updater, how arguments are
// refused, and where the update cache lives.

#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "services/updater/controls.h"
#include "services/updater/download.h"
#include "services/updater/sources.h"
#include "services/updater/update_check.h"
#include "support/environment_variable.h"
#include "support/recording_event_sink.h"
#include "updater_fixture.h"

namespace quarnelle::testing {
namespace {

using Json = nlohmann::ordered_json;
using updater::Snapshot;

// The expected answer is built from a default Snapshot, so the table below follows a change of the
// defaults by itself. The literal keys and their order are pinned separately, in the Snapshots
// tests of pure_rules_test.cpp.
const Json kIdle = Json(Snapshot{});

// Nothing is published and no check runs first, so the updater knows of no release. Commands that
// only report or stop something answer the idle snapshot, while those that need a release or a
// finished package refuse.
TEST(UpdaterCommands, InTheIdleStateAnswerTheSnapshotOrRefuseWithTheirText) {
  UpdaterHarness harness;
  TestApp& app = harness.start();
  struct Case {
    const char* command;
    Json args;
    CommandReplyKind kind;
    Json value;
  };
  const std::vector<Case> cases = {
      {"updater_state", Json::object(), CommandReplyKind::ok, kIdle},
      {"updater_pause", Json::object(), CommandReplyKind::ok, kIdle},
      {"updater_cancel", Json::object(), CommandReplyKind::ok, kIdle},
      {"updater_start", Json::object(), CommandReplyKind::error, "还没有检查到新版本"},
      {"updater_start_with", {{"sourceIndex", 0}, {"restart", false}}, CommandReplyKind::error, "还没有检查到新版本"},
      {"updater_sources", Json::object(), CommandReplyKind::error, "还没有检查到新版本"},
      {"updater_probe_sources", Json::object(), CommandReplyKind::error, "还没有检查到新版本"},
      {"updater_install", Json::object(), CommandReplyKind::error, "更新包还没下载完成"},
  };
  // One app serves the whole table, so a command that wrongly left the idle state would also upset
  // the rows after it. The checks are non-fatal so that the remaining rows still run.
  for (const auto& c : cases) {
    const auto reply = app.invoke(c.command, c.args);
    EXPECT_EQ(reply.kind, c.kind) << c.command << ": " << reply.value.dump();
    EXPECT_EQ(reply.value, c.value) << c.command;
  }
  // Pause and cancel answer ok here but change nothing, so no state event may go out.
  EXPECT_EQ(app.events->count("updater://state"), 0u);
}

// A release is published so that a check which got past the argument parsing would find the server
// and show up in its request log.
TEST(UpdaterCommands, RefuseMalformedArgumentsBeforeRunning) {
  UpdaterHarness harness;
  harness.publish("1.3.0", package_bytes(1000));
  TestApp& app = harness.start();
  // Each row spoils one argument and leaves the other valid: a missing key, a text or a number
  // where a bool belongs, and a negative or fractional index.
  const std::vector<std::pair<const char*, Json>> cases = {
      {"updater_check", Json::object()},
      {"updater_check", {{"autoDownload", "yes"}}},
      {"updater_start_with", {{"restart", false}}},
      {"updater_start_with", {{"sourceIndex", -1}, {"restart", false}}},
      {"updater_start_with", {{"sourceIndex", 1.5}, {"restart", false}}},
      {"updater_start_with", {{"sourceIndex", 1}, {"restart", 1}}},
      {"updater_start_with", {{"sourceIndex", 1}}},
  };
  for (const auto& [command, args] : cases) {
    const auto reply = app.invoke(command, args);
    // The reply kind is what matters: well-formed updater_start_with arguments in this same idle
    // state give CommandReplyKind::error, so argument_error shows that the command body did not
    // run.
    EXPECT_EQ(reply.kind, CommandReplyKind::argument_error) << command << " " << args.dump();
  }
  EXPECT_TRUE(harness.server.requests(kManifestPath).empty());
  EXPECT_EQ(app.events->count("updater://state"), 0u);
}

// The handle is made by hand instead of through the harness, so updater::init has not run on it.
// Functions that return an error channel give the same text whatever their arguments; the three
// that return a plain snapshot have no way to fail and give the idle one.
TEST(UpdaterCommands, WithoutAnInitialisedUpdaterReportThatOrAnswerTheIdleSnapshot) {
  TempDir temp{"quarnelle-no-updater"};
  Runtime runtime;
  auto events = std::make_shared<RecordingEventSink>();
  AppHandle handle(temp.path(), events, runtime);
  const std::string text = "更新模块没有初始化（setup 里要调 ferrowick::updater::init）";

  EXPECT_EQ(updater::check_for_update(handle, true).error(), text);
  EXPECT_EQ(updater::start_update_download(handle, std::nullopt, false).error(), text);
  EXPECT_EQ(updater::start_update_download(handle, 2, true).error(), text);
  EXPECT_EQ(updater::list_update_sources(handle).error(), text);
  EXPECT_EQ(updater::probe_update_sources(handle).error(), text);
  EXPECT_EQ(updater::install_update(handle).error(), text);
  EXPECT_EQ(updater::current_update_snapshot(handle), Snapshot{});
  EXPECT_EQ(updater::pause_update_download(handle), Snapshot{});
  EXPECT_EQ(updater::cancel_update_download(handle), Snapshot{});
  EXPECT_EQ(events->count("updater://state"), 0u);
}

// The two options differ only in their instance number, so reading 1 back proves that the second
// init neither replaced nor merged the options.
TEST(UpdaterCommands, ASecondInitKeepsTheFirstState) {
  TempDir temp{"quarnelle-init"};
  Runtime runtime;
  AppHandle handle(temp.path(), nullptr, runtime);
  updater::UpdaterOptions first;
  first.instance = 1;
  updater::init(handle, first);
  updater::UpdaterOptions second;
  second.instance = 2;
  updater::init(handle, second);
  EXPECT_EQ(updater::updater_kit_state(handle).value()->options.instance, 1u);
}



// Each block limits its environment changes to its own scope, so the cases don't leak into one
// another. With no XDG_CACHE_HOME the path starts at HOME plus .cache, and instance 2 adds a last
// directory instance-2.
TEST(UpdaterCache, LivesInTheUserCacheDirectoryPerInstance) {
  updater::UpdaterOptions options;
  options.instance = 2;
  {
    EnvironmentVariable xdg("XDG_CACHE_HOME", nullptr);
    EnvironmentVariable home("HOME", "/home/writer");
    EXPECT_EQ(updater::updater_cache_dir(options).value(),
              std::filesystem::path("/home/writer/.cache/com.quarnelle.app/updates/instance-2"));
  }
  {
    EnvironmentVariable xdg("XDG_CACHE_HOME", "/var/cache/writer");
    // Without an instance number the path ends at updates, with no directory below it.
    // XDG_CACHE_HOME alone decides the base here, so HOME isn't set up.
    options.instance.reset();
    EXPECT_EQ(updater::updater_cache_dir(options).value(),
              std::filesystem::path("/var/cache/writer/com.quarnelle.app/updates"));
  }
  {
    EnvironmentVariable xdg("XDG_CACHE_HOME", nullptr);
    EnvironmentVariable home("HOME", nullptr);
    auto missing = updater::updater_cache_dir(options);
    // A fatal check, because error() may be read only when there is no value.
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("找不到缓存目录：")) << missing.error();
  }
}

}  // namespace
}  // namespace quarnelle::testing
