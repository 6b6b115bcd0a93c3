// Lists answer the rows they can read: one stored value of the wrong type
// (written by another program or an old version) leaves only its own row out
// of the list of works, of chapters or of shots, logged with its id and
// column; that row's loader by id still answers the error, and nothing is
// rewritten.

#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "services/storyboard/shot_store.h"
#include "support/log_capture.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class UnreadableRows : public WorkTest {};

std::set<std::int64_t> ids_of(const ojson& list) {
  std::set<std::int64_t> ids;
  for (const auto& item : list) ids.insert(item["id"].get<std::int64_t>());
  return ids;
}

TEST_F(UnreadableRows, AListLeavesOutOnlyTheRowItCannotRead) {
  const std::int64_t work = new_work("甲");
  const std::int64_t other_work = new_work("乙");
  const std::int64_t third_work = new_work("丙");
  const std::int64_t first = new_chapter(work, "第一章");
  const std::int64_t second = new_chapter(work, "第二章");
  const std::int64_t third = new_chapter(work, "第三章");
  exec(
      fmt::format("INSERT INTO storyboard_shot (id, project_id, chapter_id, order_index) VALUES "
                  "(1, {0}, {1}, 0), (2, {0}, {1}, 1), (3, {0}, {1}, 2)",
                  work, first));

  struct Case {
    std::string label;
    std::string table;
    std::int64_t bad_id;
    std::string column;
    std::string value;  // SQL for the stored value of the wrong type
    std::function<ojson()> list;
    std::set<std::int64_t> readable;
    std::function<std::string()> by_id;  // the row's own error
  };
  auto list_works = [&] { return ok("list_projects"); };
  auto list_chapters = [&] { return ok("list_chapters", {{"projectId", work}}); };
  auto list_shots = [&] { return ok("list_storyboard_shots", {{"chapterId", first}}); };
  auto command_error = [&](std::string_view command, std::int64_t id) {
    const CommandReply reply = call(command, {{"id", id}});
    EXPECT_EQ(reply.kind, CommandReplyKind::error);
    EXPECT_EQ(reply.value.value("code", ""), "DATABASE_ERROR");
    return reply.value.value("message", "");
  };
  auto shot_error = [&](std::int64_t id) {
    auto shot = get_storyboard_shot(app.state(), id);
    EXPECT_FALSE(shot);
    return shot ? std::string() : shot.error().text;
  };
  const std::vector<Case> cases = {
      {"a text in a work's integer column",
       "project",
       other_work,
       "word_goal",
       "'一万字'",
       list_works,
       {work, third_work},
       [&] { return command_error("get_project", other_work); }},
      {"bytes in a work's text column",
       "project",
       third_work,
       "title",
       "X'E794B2FF'",
       list_works,
       {work, other_work},
       [&] { return command_error("get_project", third_work); }},
      {"a text in a chapter's integer column",
       "chapter",
       second,
       "order_index",
       "'二'",
       list_chapters,
       {first, third},
       [&] { return command_error("get_chapter", second); }},
      {"a text in a shot's integer column",
       "storyboard_shot",
       2,
       "shot_no",
       "'第二镜'",
       list_shots,
       {1, 3},
       [&] { return shot_error(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::set<std::int64_t> all = ids_of(c.list());
    const std::string original =
        text(fmt::format("SELECT quote({}) FROM {} WHERE id = {}", c.column, c.table, c.bad_id));
    exec(fmt::format("UPDATE {} SET {} = {} WHERE id = {}", c.table, c.column, c.value, c.bad_id));

    LogCapture log("quarnelle_lib");
    EXPECT_EQ(ids_of(c.list()), c.readable);
    std::set<std::int64_t> expected = c.readable;
    expected.insert(c.bad_id);
    EXPECT_EQ(all, expected);
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [&](const std::string& m) {
                              return m.starts_with(fmt::format("{} 表 id {} 的一行有读不出的值", c.table, c.bad_id)) &&
                                     m.find(fmt::format("({})", c.column)) != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(messages);
    EXPECT_NE(c.by_id().find(fmt::format("({}): expected", c.column)), std::string::npos);
    // Nothing was rewritten.
    EXPECT_EQ(text(fmt::format("SELECT quote({}) FROM {} WHERE id = {}", c.column, c.table, c.bad_id)),
              text(fmt::format("SELECT quote({})", c.value)));
    exec(fmt::format("UPDATE {} SET {} = {} WHERE id = {}", c.table, c.column, original, c.bad_id));
  }
}

}  // namespace
}  // namespace quarnelle::testing
