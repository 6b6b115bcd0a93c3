// The window's saves carry the digest of the text it last read: an AI
// client's text that lands between the window's read and its write is
// answered back to the window, never written over, and a save without the
// digest writes as it always has.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "rpc/tool_fixture.h"
#include "shared/sha256.h"

namespace quarnelle::testing {
namespace {

class ChapterBaseSaves : public ToolTest {
 protected:
  std::int64_t work_ = new_work("书");
  std::int64_t chapter_ = new_chapter(work_, "第一章", "窗口读到的正文。");

  std::string stored() const { return text(fmt::format("SELECT content FROM chapter WHERE id = {}", chapter_)); }
  std::int64_t versions() const {
    return count(fmt::format("SELECT COUNT(*) FROM chapter_version WHERE chapter_id = {}", chapter_));
  }
  // The window's read: the text and its digest.
  std::string read_base() const {
    return sha256_hex(app.invoke_as_window("get_chapter", {{"id", chapter_}}).value["content"].get<std::string>());
  }
  void client_writes(const std::string& content) const {
    tool("update_chapter_content", {{"id", chapter_}, {"content", content}});
  }
  ojson title_input(const std::string& title, const std::string& content) const {
    return {{"project_id", work_}, {"title", title}, {"content", content}, {"outline", "章纲"}};
  }
};

// The window read the chapter, then its command was held while a client
// wrote: the save that follows with the read's digest writes nothing and
// answers the client's text, whichever of the window's saves it is.
TEST_F(ChapterBaseSaves, AClientsTextWrittenBetweenTheReadAndTheSaveIsAnsweredNotWrittenOver) {
  struct Save {
    const char* label;
    const char* command;
    std::function<ojson(const std::string& base)> args;
  };
  const std::vector<Save> saves = {
      {"autosave", "save_chapter_content",
       [&](const std::string& base) {
         return ojson{{"id", chapter_}, {"content", "我打的字"}, {"baseDigest", base}};
       }},
      {"保存标题与章纲", "update_chapter",
       [&](const std::string& base) {
         return ojson{{"id", chapter_}, {"input", title_input("新标题", "窗口读到的正文。")}, {"baseDigest", base}};
       }},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.label);
    const std::string base = read_base();
    const std::string theirs = fmt::format("客户端为「{}」写的正文。", save.label);
    client_writes(theirs);
    const std::int64_t versions_before = versions();

    const CommandReply refused = app.invoke_as_window(save.command, save.args(base));
    ASSERT_EQ(refused.kind, CommandReplyKind::ok) << refused.value.dump();
    ASSERT_TRUE(refused.value.is_object()) << refused.value.dump();
    EXPECT_EQ(refused.value["stored"]["content"], theirs);
    EXPECT_EQ(refused.value["stored"]["id"], chapter_);
    EXPECT_EQ(refused.value["stored"]["title"], "第一章");
    EXPECT_EQ(stored(), theirs);
    EXPECT_EQ(versions(), versions_before) << "a refused save keeps no version";

    // 保留我的: on the digest of the text the conflict answered, the save goes
    // through; the client's text is the version its own write left.
    const CommandReply written = app.invoke_as_window(save.command, save.args(sha256_hex(theirs)));
    ASSERT_EQ(written.kind, CommandReplyKind::ok) << written.value.dump();
    if (save.command == std::string("save_chapter_content")) {
      EXPECT_EQ(written.value, 4) << "the word count, as without a digest";
      EXPECT_EQ(stored(), "我打的字");
    } else {
      EXPECT_TRUE(written.value.is_null()) << written.value.dump();
      EXPECT_EQ(text(fmt::format("SELECT title FROM chapter WHERE id = {}", chapter_)), "新标题");
    }
    client_writes("窗口读到的正文。");
  }
}

// 保留我的 after the notice: a client that writes again between the window's
// choice and its save is answered once more, with its newest text.
TEST_F(ChapterBaseSaves, KeepingMineAfterASecondClientWriteIsAnsweredWithTheNewestText) {
  client_writes("客户端第一次。");
  const std::string seen = sha256_hex("客户端第一次。");
  ok("snapshot_chapter", {{"chapterId", chapter_}, {"source", "outside_edit"}});
  client_writes("客户端第二次。");
  const CommandReply again =
      app.invoke_as_window("save_chapter_content", {{"id", chapter_}, {"content", "我的"}, {"baseDigest", seen}});
  ASSERT_EQ(again.kind, CommandReplyKind::ok);
  EXPECT_EQ(again.value["stored"]["content"], "客户端第二次。");
  EXPECT_EQ(stored(), "客户端第二次。");
}

TEST_F(ChapterBaseSaves, WithoutADigestASaveWritesAsBeforeAndTheChecksComeFirst) {
  const std::string base = read_base();
  client_writes("客户端的。");
  // Absent and null alike: written over, answered as before.
  EXPECT_EQ(ok("save_chapter_content", {{"id", chapter_}, {"content", "甲乙"}}), 2);
  EXPECT_EQ(ok("save_chapter_content", {{"id", chapter_}, {"content", "甲乙丙"}, {"baseDigest", nullptr}}), 3);
  EXPECT_TRUE(ok("update_chapter", {{"id", chapter_}, {"input", title_input("二", "丁")}}).is_null());
  EXPECT_EQ(stored(), "丁");

  EXPECT_EQ(call("save_chapter_content", {{"id", chapter_}, {"content", "x"}, {"baseDigest", 5}}).kind,
            CommandReplyKind::argument_error);
  expect_error(call("update_chapter", {{"id", chapter_}, {"input", title_input(" ", "丁")}, {"baseDigest", base}}),
               "INVALID_INPUT", "参数无效: 章节标题不能为空");
  ok("delete_chapter", {{"id", chapter_}});
  const std::string missing = fmt::format("未找到: 章节 '{}' 不存在", chapter_);
  expect_error(call("save_chapter_content", {{"id", chapter_}, {"content", "x"}, {"baseDigest", sha256_hex("丁")}}),
               "NOT_FOUND", missing);
  expect_error(
      call("update_chapter", {{"id", chapter_}, {"input", title_input("三", "丁")}, {"baseDigest", sha256_hex("丁")}}),
      "NOT_FOUND", missing);
}

// For a minute an AI client writes the chapter at random moments while the
// window types and saves as the page does: every save carries the digest of
// what it last read; a conflict keeps the client's text as a version (as the
// notice does) and saves the typing on the digest the conflict answered.
// Afterwards every client text is the chapter's text or one of its versions,
// and so is the whole of the typing.
TEST_F(ChapterBaseSaves, AMinuteOfAClientWritingBesideTheWindowLosesNoText) {
  constexpr auto kRace = std::chrono::seconds(60);
  const auto until = std::chrono::steady_clock::now() + kRace;
  std::atomic<bool> stop{false};
  std::vector<std::string> client_texts;
  std::thread client([&] {
    std::mt19937 random(7);
    for (int i = 0; !stop.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
      const std::string content = fmt::format("客户端第 {} 稿。", i);
      auto written = rpc::dispatch_rpc_tool(app.state(), *app.handle(), "update_chapter_content",
                                            {{"id", chapter_}, {"content", content}}, rpc::local_caller());
      EXPECT_TRUE(written.has_value());
      if (!written) break;
      client_texts.push_back(content);
    }
  });

  std::mt19937 random(11);
  std::vector<std::string> typed_texts;
  std::string known = app.invoke_as_window("get_chapter", {{"id", chapter_}}).value["content"];
  std::string mine = known;
  int conflicts = 0;
  for (int keystroke = 0; std::chrono::steady_clock::now() < until; ++keystroke) {
    mine += fmt::format("字{}", keystroke);
    if (random() % 4 != 0) continue;
    ojson args = {{"id", chapter_}, {"content", mine}, {"baseDigest", sha256_hex(known)}};
    if (random() % 5 == 0)
      args = {{"id", chapter_}, {"input", title_input("第一章", mine)}, {"baseDigest", args["baseDigest"]}};
    const char* command = args.contains("input") ? "update_chapter" : "save_chapter_content";
    for (;;) {
      const CommandReply reply = app.invoke_as_window(command, args);
      ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
      if (!reply.value.is_object()) break;
      // The notice: the client's text is kept as a version, then 保留我的.
      ++conflicts;
      known = reply.value["stored"]["content"];
      ASSERT_EQ(app.invoke_as_window("snapshot_chapter", {{"chapterId", chapter_}, {"source", "outside_edit"}}).kind,
                CommandReplyKind::ok);
      args["baseDigest"] = sha256_hex(known);
    }
    known = mine;
    typed_texts.push_back(mine);
  }
  stop.store(true);
  client.join();

  std::set<std::string> kept = {stored()};
  for (const auto& meta : ok("list_chapter_versions", {{"chapterId", chapter_}})) {
    kept.insert(ok("get_chapter_version", {{"versionId", meta["id"]}})["content"].get<std::string>());
  }
  int lost_client = 0;
  for (const auto& content : client_texts) lost_client += kept.contains(content) ? 0 : 1;
  // The typing only grows, so each saved text is the start of a later one.
  int lost_typed = 0;
  for (const auto& content : typed_texts) {
    const bool found =
        std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return k.starts_with(content); });
    lost_typed += found ? 0 : 1;
  }
  std::printf("race: %zu client texts, %zu saves, %d conflicts answered\n", client_texts.size(), typed_texts.size(),
              conflicts);
  EXPECT_EQ(lost_client, 0) << "of " << client_texts.size() << " client texts";
  EXPECT_EQ(lost_typed, 0) << "of " << typed_texts.size() << " typed texts";
  EXPECT_GT(conflicts, 0);
  EXPECT_GT(client_texts.size(), 100u);
}

}  // namespace
}  // namespace quarnelle::testing
