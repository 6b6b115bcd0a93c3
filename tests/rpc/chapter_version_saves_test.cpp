// A save that keeps the replaced text as a version (the RPC's text update, a
// restore by the RPC or by the window) racing the window's own saves: the
// version holds exactly the text the save replaced, and a save that fails
// leaves no version behind.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "rpc/tool_fixture.h"

namespace quarnelle::testing {
namespace {

class ChapterVersionSaves : public ToolTest {
 protected:
  std::int64_t work_ = new_work("书");
  std::int64_t chapter_ = new_chapter(work_, "一", "起");
  // An older text to restore; nothing else ever writes it.
  std::int64_t old_version_ = [this] {
    ok("save_chapter_content", {{"id", chapter_}, {"content", "旧稿"}});
    std::int64_t id = ok("snapshot_chapter", {{"chapterId", chapter_}, {"source", "ai_chapter"}}).get<std::int64_t>();
    ok("save_chapter_content", {{"id", chapter_}, {"content", "起"}});
    return id;
  }();

  // What a saving operation writes and the version source it leaves.
  struct Saver {
    const char* label;
    const char* source;
    std::function<std::string(int round)> text;
    // Runs the operation for round `round`; "ok" or the failure.
    std::function<std::string(int round)> run;
    // Its answer when the database refuses the save.
    std::string refused;
  };
  std::vector<Saver> savers() {
    return {
        {"rpc text update", "ai_revise", [](int round) { return fmt::format("AI 第 {} 稿", round); },
         [this](int round) {
           return failure("update_chapter_content", {{"id", chapter_}, {"content", fmt::format("AI 第 {} 稿", round)}});
         },
         "error: 数据库错误: refused"},
        {"rpc restore", "manual", [](int) { return std::string("旧稿"); },
         [this](int) { return failure("restore_chapter_version", {{"versionId", old_version_}}); },
         "error: 数据库错误: refused"},
        {"window restore", "manual", [](int) { return std::string("旧稿"); },
         [this](int) {
           CommandReply reply = call("restore_chapter_version", {{"versionId", old_version_}});
           return reply.kind == CommandReplyKind::ok ? std::string("ok") : reply.value.dump();
         },
         R"({"code":"DATABASE_ERROR","message":"数据库错误: refused"})"},
    };
  }

  std::int64_t versions() const { return count("SELECT COUNT(*) FROM chapter_version"); }
  std::string content() const { return text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter_)); }
};

// Each round the operation runs once while the window saves without pause
// until it is done. A trigger the test installs logs every text a save
// replaced, so the operation's own save can be matched with its version.
TEST_F(ChapterVersionSaves, TheVersionIsTheTextTheSaveReplacedWhileTheWindowSaves) {
  exec(
      "CREATE TABLE test_save_log (id INTEGER PRIMARY KEY, old_content TEXT, new_content TEXT);"
      "CREATE TRIGGER test_log_save AFTER UPDATE OF content ON chapter BEGIN "
      "INSERT INTO test_save_log (old_content, new_content) VALUES (old.content, new.content); END;");
  constexpr int kRounds = 200;
  for (const Saver& saver : savers()) {
    SCOPED_TRACE(saver.label);
    int mismatched = 0;
    for (int round = 0; round < kRounds; ++round) {
      const std::int64_t versions_before = versions();
      const std::int64_t log_before = count("SELECT COALESCE(MAX(id), 0) FROM test_save_log");
      std::atomic<bool> started{false};
      std::atomic<bool> done{false};
      std::atomic<int> window_failures{0};
      std::thread window([&] {
        started.store(true);
        for (int save = 0; save == 0 || !done.load(); ++save) {
          CommandReply reply =
              call("save_chapter_content", {{"id", chapter_}, {"content", fmt::format("窗口 {}-{}", round, save)}});
          if (reply.kind != CommandReplyKind::ok) window_failures.fetch_add(1);
        }
      });
      while (!started.load()) std::this_thread::yield();
      const std::string outcome = saver.run(round);
      done.store(true);
      window.join();
      ASSERT_EQ(outcome, "ok") << round;
      ASSERT_EQ(window_failures.load(), 0) << round;
      ASSERT_EQ(versions(), versions_before + 1) << round;

      const std::string where = fmt::format("WHERE id > {} AND new_content = '{}'", log_before, saver.text(round));
      ASSERT_EQ(count("SELECT COUNT(*) FROM test_save_log " + where), 1) << round;
      const std::string replaced = text("SELECT old_content FROM test_save_log " + where);
      const std::string kept = text(
          fmt::format("SELECT content FROM chapter_version WHERE chapter_id = {} AND source = '{}' ORDER BY id DESC",
                      chapter_, saver.source));
      if (kept != replaced) ++mismatched;
    }
    EXPECT_EQ(mismatched, 0) << "versions not holding the replaced text, out of " << kRounds;
  }
}

// A save the database refuses (a trigger the test installs) leaves the text
// and the versions as they were, and answers as it always has.
TEST_F(ChapterVersionSaves, ARefusedSaveLeavesNoVersion) {
  exec("CREATE TRIGGER test_refuse BEFORE UPDATE OF content ON chapter BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const std::int64_t before = versions();
  for (const Saver& saver : savers()) {
    SCOPED_TRACE(saver.label);
    EXPECT_EQ(saver.run(0), saver.refused);
    EXPECT_EQ(versions(), before);
    EXPECT_EQ(content(), "起");
  }
}

}  // namespace
}  // namespace quarnelle::testing
