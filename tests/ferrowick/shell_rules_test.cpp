/*
 * Exercises the rules that decide what the shell lets through and how it answers. Patterns are
 * matched against file paths and addresses, asset requests are resolved on disk before being
 * judged, and commands are checked against a table of grants. The reply tests record each answer
 * in a sink and count them, because one reply must give one answer even if it is dropped, moved or
 * raced by two threads. The last tests follow events to listeners and the page, and keep store
 * file names below the data directory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include <unistd.h>

#include "ferrowick/shell/asset_scope.h"
#include "ferrowick/shell/call.h"
#include "ferrowick/shell/event_hub.h"
#include "ferrowick/shell/glob_match.h"
#include "ferrowick/shell/permissions.h"
#include "ferrowick/shell/plugins.h"

namespace ferrowick::shell {
namespace {

TEST(GlobMatch, PathGlobsFollowComponentRules) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // '**' stands for zero or more whole components and the final '*' for one name. So a.mp4 matches
  // directly below the directory and also under 3/12, while the bare directory fails because
  // nothing is left for '*'. Sibling names that merely share a prefix or suffix must fail too.
  const Case cases[] = {
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos/a.mp4", true},
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos/3/12/a.mp4", true},
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos", false},
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos_x/a.mp4", false},
      {"/d/storyboard_videos/**/*", "/d/storyboard_images/a.png", false},
      {"/d/storyboard_videos/**/*", "/d/dev-storyboard_videos/a.mp4", false},
      {"/d/storyboard_videos/**/*", "/e/storyboard_videos/a.mp4", false},
      // Hidden names are matched only when the pattern spells the dot.
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos/.cache/a.mp4", false},
      {"/d/storyboard_videos/**/*", "/d/storyboard_videos/.a.mp4", false},
      {"/d/v/.*", "/d/v/.a", true},
      {"/d/v/*.mp4", "/d/v/a.mp4", true},
      {"/d/v/*.mp4", "/d/v/x/a.mp4", false},  // '*' stays inside one component
      {"/d/v/a?.png", "/d/v/ab.png", true},
      {"/d/v/[ab].png", "/d/v/b.png", true},
      {"/d/v/[!ab].png", "/d/v/b.png", false},
      {"d/v/*", "/d/v/a", false},  // relative never matches absolute
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches_path(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
  }
}

TEST(GlobMatch, AddressWildcards) {
  // Unlike in a path glob, a single '*' here runs across '/' and '?', so it covers the whole of
  // example.com/a?b.
  EXPECT_TRUE(wildcard_matches("https://*", "https://example.com/a?b"));
  EXPECT_TRUE(wildcard_matches("mailto:*", "mailto:a@b.c"));
  EXPECT_FALSE(wildcard_matches("https://*", "file:///etc/passwd"));
  EXPECT_FALSE(wildcard_matches("http://*", "https://x"));
  // The match is anchored at the first character, so one leading space is enough to refuse the
  // address.
  EXPECT_FALSE(wildcard_matches("tel:*", " tel:1"));
}

TEST(AssetScope, ResolvesLinksAndDotsBeforeMatching) {
  // The process id keeps simultaneous runs apart, and clearing the directory first removes
  // leftovers of an aborted run that would make create_symlink throw.
  const auto root = std::filesystem::temp_directory_path() / ("ferrowick-scope-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "videos/3");
  std::filesystem::create_directories(root / "images");
  std::ofstream(root / "videos/3/a.mp4") << "x";
  std::ofstream(root / "images/p.png") << "x";
  std::filesystem::create_symlink(root / "images/p.png", root / "videos/link.png");
  // The second argument is what $APPDATA stands for, so the pattern covers everything below
  // root/videos.
  const AssetScope scope({"$APPDATA/videos/**/*"}, root);
  EXPECT_TRUE(scope.allows(root / "videos/3/a.mp4"));
  EXPECT_TRUE(scope.allows(root / "videos/3/../3/a.mp4"));
  EXPECT_FALSE(scope.allows(root / "videos/../images/p.png"));
  EXPECT_FALSE(scope.allows(root / "videos/link.png"));     // leads out of the scope
  EXPECT_FALSE(scope.allows(root / "videos/missing.mp4"));  // nothing to serve
  EXPECT_FALSE(scope.allows("videos/3/a.mp4"));             // relative
  // The media scheme opens the path that was checked, never the requested one.
  std::filesystem::create_symlink(root / "videos/3/a.mp4", root / "videos/inner.mp4");
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a link, and resolve returns the path with its links followed.
  const auto target = std::filesystem::canonical(root / "videos/3/a.mp4");
  EXPECT_EQ(scope.resolve(root / "videos/3/../3/a.mp4"), target);
  // Unlike link.png, this link ends inside the scope, so it is accepted, but the answer names the
  // file it points to.
  EXPECT_EQ(scope.resolve(root / "videos/inner.mp4"), target);
  EXPECT_EQ(scope.resolve(root / "videos/link.png"), std::nullopt);
  std::filesystem::remove_all(root);
}

TEST(PermissionTable, GrantsOnlyTheNamedWindowAndLocalPages) {
  // A grant is the combination of command, window label and local page. Each refusal below changes
  // just one of the three, so a table that ignored any of them would fail here.
  const PermissionTable table({{"plugin:window|minimize", "main", true}, {"plugin:log|log", "main", true}});
  EXPECT_TRUE(table.allows("plugin:window|minimize", "main", true));
  EXPECT_FALSE(table.allows("plugin:window|minimize", "main", false));  // remote page
  EXPECT_FALSE(table.allows("plugin:window|minimize", "other", true));  // other window
  EXPECT_FALSE(table.allows("plugin:window|set_size", "main", true));   // not granted
  EXPECT_FALSE(table.allows("plugin:window|minimiz", "main", true));    // exact keys only
  EXPECT_EQ(table.size(), 2u);
}

TEST(CallReply, AnswersExactlyOnceAndADroppedReplyAnswersNotFound) {
  std::vector<std::pair<bool, nlohmann::ordered_json>> answers;
  // The sink writes into a vector outside the inner scopes, so answers given by a reply's
  // destructor are recorded before the checks run.
  auto sink = [&](bool ok, nlohmann::ordered_json value) { answers.emplace_back(ok, std::move(value)); };
  {
    CallReply reply("greet", sink);
    reply.ok("hi");
    reply.error("late");
  }
  { CallReply dropped("no_such", sink); }
  {
    CallReply moved_from("moved", sink);
    // Moving hands over the duty to answer. Both objects are destroyed at the end of this block,
    // and if moved_from still answered on destruction there would be four answers instead of
    // three.
    CallReply target = std::move(moved_from);
    target.error(nlohmann::ordered_json{{"code", "NOT_FOUND"}});
  }
  // This must stop the test on failure, since the lines below index the vector.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], (std::pair<bool, nlohmann::ordered_json>{true, "hi"}));
  EXPECT_EQ(answers[1], (std::pair<bool, nlohmann::ordered_json>{false, "Command no_such not found"}));
  EXPECT_EQ(answers[2].second["code"], "NOT_FOUND");
}

// The window's replies hold WebKit references that their one answer gives
// back, so a reply answered from two threads at once (a command's answer and
// a cancel, a hand-off racing the end) must still answer once, by whichever
// way it is answered.
TEST(CallReply, AReplyAnsweredFromTwoThreadsAtOnceAnswersOnce) {
  using Answer = std::function<void(CallReply&)>;
  // Each case pairs two ways of answering. Mixing text and value answers checks that both kinds
  // share one claim rather than each having its own.
  const std::pair<const char*, std::pair<Answer, Answer>> cases[] = {
      {"ok and error", {[](CallReply& r) { r.ok(1); }, [](CallReply& r) { r.error("late"); }}},
      {"text and ok", {[](CallReply& r) { r.ok_json_text("[1]"); }, [](CallReply& r) { r.ok(2); }}},
      {"text and text", {[](CallReply& r) { r.ok_json_text("[1]"); }, [](CallReply& r) { r.ok_json_text("[2]"); }}},
  };
  for (const auto& [name, ways] : cases) {
    SCOPED_TRACE(name);
    // Whether the two calls really overlap depends on scheduling, so the race is repeated many
    // times.
    for (int round = 0; round < 500; ++round) {
      std::atomic<int> answers{0};
      {
        // Both sinks raise the same counter, which is atomic because either thread may call them.
        CallReply reply(
            "race", [&](bool, nlohmann::ordered_json) { ++answers; }, [&](std::string) { ++answers; });
        // Both threads spin on this flag so that they reach the reply at nearly the same moment,
        // instead of the first finishing while the second is still being created.
        std::atomic<bool> go{false};
        std::thread first([&] {
          while (!go) std::this_thread::yield();
          ways.first(reply);
        });
        std::thread second([&] {
          while (!go) std::this_thread::yield();
          ways.second(reply);
        });
        go = true;
        // Both threads use reply and go by reference, so they must end before the block destroys
        // these.
        first.join();
        second.join();
      }  // dropped here, answered already
      // Checked after the reply is gone, so an extra answer from its destructor would be counted
      // as well.
      ASSERT_EQ(answers.load(), 1) << "round " << round;
    }
  }
}

TEST(CallReply, AnswerWrittenAsTextGoesToTheTextSinkOnce) {
  std::vector<std::pair<bool, nlohmann::ordered_json>> values;
  std::vector<std::string> texts;
  auto sink = [&](bool ok, nlohmann::ordered_json value) { values.emplace_back(ok, std::move(value)); };
  auto text_sink = [&](std::string text) { texts.push_back(std::move(text)); };
  {
    CallReply reply("list_projects", sink, text_sink);
    reply.ok_json_text(R"([{"id":1}])");
    // The text answer has already used up the reply, so this value must reach neither sink; the
    // single entry in values comes from the second block.
    reply.ok("late");
  }
  // A reply without a text sink answers the text's value.
  {
    CallReply reply("list_projects", sink);
    reply.ok_json_text(R"([{"id":2}])");
  }
  EXPECT_EQ(texts, (std::vector<std::string>{R"([{"id":1}])"}));
  ASSERT_EQ(values.size(), 1u);
  EXPECT_TRUE(values[0].first);
  // The text was parsed into a value and is dumped again here. It comes out unchanged because it
  // was compact to begin with.
  EXPECT_EQ(values[0].second.dump(), R"([{"id":2}])");
}

TEST(EventHub, DeliversToListenersOfTheNameAndToThePage) {
  EventHub hub;
  std::vector<std::string> seen;
  const auto id = hub.listen("updater://state", [&](const nlohmann::ordered_json& p) { seen.push_back(p.dump()); });
  hub.listen("other", [&](const nlohmann::ordered_json&) { seen.push_back("other"); });
  std::vector<std::string> page;
  // The forwarder gets events of every name, with or without a listener, which is why page ends up
  // with two entries and seen with one.
  hub.set_page_forwarder([&](std::string name, nlohmann::ordered_json) { page.push_back(name); });
  hub.emit("updater://state", {{"phase", "idle"}});
  hub.unlisten(id);
  // Emitted after unlisten, so only the page may see it; a listener still attached would add
  // "null" to seen.
  hub.emit("updater://state", nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"phase":"idle"})"}));
  EXPECT_EQ(page, (std::vector<std::string>{"updater://state", "updater://state"}));
}

TEST(StorePlugin, StoreFilesStayBelowTheDataDirectory) {
  const std::filesystem::path data = "/d";
  EXPECT_EQ(store_file_path(data, "settings.json"), std::filesystem::path("/d/settings.json"));
  EXPECT_EQ(store_file_path(data, "a/b.json"), std::filesystem::path("/d/a/b.json"));
  for (const char* bad : {"", "/etc/x.json", "../x.json", "a/../../x.json", "./x.json"}) {
    EXPECT_FALSE(store_file_path(data, bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace ferrowick::shell
