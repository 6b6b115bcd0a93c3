// RPC edits racing the window's saves: an update tool writes only the fields
// it is given, so a save the window has had acknowledged meanwhile is never
// undone by the tool writing back what it read before.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "rpc/tool_fixture.h"

namespace quarnelle::testing {
namespace {

class ConcurrentEdits : public ToolTest {};

TEST_F(ConcurrentEdits, AWindowSaveAcknowledgedWhileRpcRenamesRunIsKept) {
  const std::int64_t work = new_work("书");
  const std::int64_t chapter = new_chapter(work, "一", "起");
  const std::int64_t character = tool("create_character", {{"projectId", work}, {"name", "甲"}})["id"];
  const std::int64_t term = tool("create_worldbuilding", {{"projectId", work}, {"term", "灵气"}})["id"];
  const std::int64_t event =
      tool("create_timeline", {{"projectId", work}, {"timeLabel", "晨"}, {"event", "出发"}})["id"];

  // The window saves one field (round `i`) while the RPC renames the record.
  struct Race {
    const char* label;
    const char* command;
    std::function<ojson(const std::string& saved)> command_args;
    const char* tool;
    std::function<ojson(int rename)> tool_args;
    std::string saved_field_sql;
  };
  const std::vector<Race> races = {
      {"chapter text", "save_chapter_content",
       [&](const std::string& saved) { return ojson{{"id", chapter}, {"content", saved}}; }, "update_chapter",
       [&](int rename) { return ojson{{"id", chapter}, {"title", fmt::format("第{}章", rename)}}; },
       fmt::format("SELECT content FROM chapter WHERE id = {}", chapter)},
      {"work summary", "update_project",
       [&](const std::string& saved) { return ojson{{"id", work}, {"input", {{"title", "书"}, {"summary", saved}}}}; },
       "update_project", [&](int rename) { return ojson{{"id", work}, {"title", fmt::format("书{}", rename)}}; },
       fmt::format("SELECT summary FROM project WHERE id = {}", work)},
      {"character notes", "update_character",
       [&](const std::string& saved) {
         return ojson{{"id", character}, {"input", {{"project_id", work}, {"name", "甲"}, {"notes", saved}}}};
       },
       "update_character",
       [&](int rename) { return ojson{{"id", character}, {"projectId", work}, {"name", fmt::format("甲{}", rename)}}; },
       fmt::format("SELECT notes FROM character WHERE id = {}", character)},
      {"term description", "update_worldbuilding",
       [&](const std::string& saved) {
         return ojson{{"id", term}, {"input", {{"project_id", work}, {"term", "灵气"}, {"description", saved}}}};
       },
       "update_worldbuilding",
       [&](int rename) { return ojson{{"id", term}, {"projectId", work}, {"term", fmt::format("灵气{}", rename)}}; },
       fmt::format("SELECT description FROM worldbuilding WHERE id = {}", term)},
      {"timeline event", "update_timeline",
       [&](const std::string& saved) {
         return ojson{{"id", event}, {"input", {{"project_id", work}, {"time_label", "晨"}, {"event", saved}}}};
       },
       "update_timeline",
       [&](int rename) {
         return ojson{{"id", event}, {"projectId", work}, {"timeLabel", fmt::format("第{}日", rename)}};
       },
       fmt::format("SELECT event FROM timeline WHERE id = {}", event)},
  };

  // The RPC renames without pause while the window saves. After each
  // acknowledged save the test waits until every rename that had started
  // by then has ended, so a rename that read the record before the save and
  // wrote it back after would show.
  constexpr int kSaves = 200;
  for (const Race& race : races) {
    SCOPED_TRACE(race.label);
    std::atomic<bool> stop{false};
    std::atomic<int> renames_started{0};
    std::atomic<int> renames_ended{0};
    std::atomic<int> failed_renames{0};
    std::thread renames([&] {
      while (!stop.load()) {
        const int rename = renames_started.fetch_add(1);
        auto renamed =
            rpc::dispatch_rpc_tool(app.state(), *app.handle(), race.tool, race.tool_args(rename), rpc::local_caller());
        if (!renamed) failed_renames.fetch_add(1);
        renames_ended.fetch_add(1);
      }
    });
    int lost = 0;
    for (int save = 0; save < kSaves; ++save) {
      const std::string saved = fmt::format("窗口第 {} 次保存", save);
      const CommandReply reply = app.invoke_as_window(race.command, race.command_args(saved));
      EXPECT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
      const int started_by_then = renames_started.load();
      while (renames_ended.load() < started_by_then) std::this_thread::yield();
      if (text(race.saved_field_sql) != saved) ++lost;
    }
    stop.store(true);
    renames.join();
    EXPECT_EQ(lost, 0) << "acknowledged saves undone out of " << kSaves;
    EXPECT_EQ(failed_renames.load(), 0);
    EXPECT_GT(renames_ended.load(), 0);
  }
}

}  // namespace
}  // namespace quarnelle::testing
