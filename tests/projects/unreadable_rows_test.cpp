// One stored value of the wrong type (written by another program or an old
// version) hides nothing from the person: the work or chapter that holds it
// is still listed and opened, with that value unknown and named in its
// `unreadable`, and logged with its id and column; a shot row is left out of
// its list and its loader by id answers the error. A job over the damaged row
// (an export) fails in Chinese naming the work and the chapter. Nothing is
// rewritten.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "services/storyboard/shot_store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

class UnreadableRows : public WorkTest {
 protected:
  // The stored value of `column` as SQL, for putting it back.
  std::string stored_sql(std::string_view table, std::string_view column, std::int64_t id) const {
    return text(fmt::format("SELECT quote({}) FROM {} WHERE id = {}", column, table, id));
  }
  void put(std::string_view table, std::string_view column, std::int64_t id, std::string_view sql) const {
    exec(fmt::format("UPDATE {} SET {} = {} WHERE id = {}", table, column, sql, id));
  }
  // How many messages of `log` say that row `id` of `table` could not be read
  // in `column`.
  static std::ptrdiff_t logged(const LogCapture& log, std::string_view table, std::int64_t id,
                               std::string_view column) {
    const auto messages = log.messages();
    return std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
      return m.starts_with(fmt::format("{} 表 id {} 的", table, id)) && m.find(column) != std::string::npos;
    });
  }
};

ojson item_with_id(const ojson& list, std::int64_t id) {
  for (const auto& item : list)
    if (item["id"] == id) return item;
  return nullptr;
}

std::set<std::int64_t> ids_of(const ojson& list) {
  std::set<std::int64_t> ids;
  for (const auto& item : list) ids.insert(item["id"].get<std::int64_t>());
  return ids;
}

TEST_F(UnreadableRows, AWorkOrChapterIsListedAndOpenedWithTheValueItCannotReadUnknown) {
  const std::int64_t work = new_work("甲");
  const std::int64_t other_work = new_work("乙");
  const std::int64_t third_work = new_work("丙");
  new_chapter(work, "第一章", "天地玄黄");
  const std::int64_t second = new_chapter(work, "第二章", "宇宙洪荒");
  const std::int64_t third = new_chapter(work, "第三章", "日月盈昃");
  const std::int64_t words = ok("get_project", {{"id", work}})["word_count"].get<std::int64_t>();
  ASSERT_EQ(words, 12);

  struct Case {
    std::string label;
    std::string table;
    std::int64_t bad_id;
    std::string column;
    std::string value;  // SQL for the stored value of the wrong type
    std::string list_command;
    std::string list_key;  // its argument naming the work, if any
    std::string open_command;
    std::int64_t work;            // the work whose list entry is looked at
    std::string work_unreadable;  // what that work names as unknown ("" for nothing)
  };
  const std::vector<Case> cases = {
      {"a text in a work's integer column", "project", other_work, "word_goal", "'一万字'", "list_projects", "",
       "get_project", other_work, "word_goal"},
      {"bytes in a work's text column", "project", third_work, "title", "X'E794B2FF'", "list_projects", "",
       "get_project", third_work, "title"},
      {"a text in a chapter's integer column", "chapter", second, "order_index", "'二'", "list_chapters", "projectId",
       "", work, ""},
      {"a text in a chapter's word count", "chapter", second, "word_count", "'abc'", "list_chapters", "projectId", "",
       work, "word_count"},
      {"a real in a chapter's word count", "chapter", third, "word_count", "4.5", "list_chapters", "projectId", "",
       work, "word_count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ojson list_args = c.list_key.empty() ? ojson::object() : ojson{{c.list_key, work}};
    const std::set<std::int64_t> all = ids_of(ok(c.list_command, list_args));
    const std::string original = stored_sql(c.table, c.column, c.bad_id);
    put(c.table, c.column, c.bad_id, c.value);

    LogCapture log("quarnelle_lib");
    const ojson list = ok(c.list_command, list_args);
    EXPECT_EQ(ids_of(list), all);
    const ojson damaged = item_with_id(list, c.bad_id);
    EXPECT_EQ(damaged.value("unreadable", ojson::array()), ojson::array({c.column})) << damaged.dump();
    EXPECT_EQ(logged(log, c.table, c.bad_id, c.column), 1) << ::testing::PrintToString(log.messages());
    if (!c.open_command.empty()) {
      const ojson opened = ok(c.open_command, {{"id", c.bad_id}});
      EXPECT_EQ(opened["unreadable"], ojson::array({c.column}));
      EXPECT_EQ(opened["id"], c.bad_id);
    }

    // The work itself is listed and opened; a total it cannot make is unknown.
    const ojson works = ok("list_projects");
    EXPECT_EQ(ids_of(works), (std::set<std::int64_t>{work, other_work, third_work}));
    const ojson listed = item_with_id(works, c.work);
    const ojson opened = ok("get_project", {{"id", c.work}});
    for (const ojson& shown : {listed, opened}) {
      if (c.work_unreadable.empty()) {
        EXPECT_FALSE(shown.contains("unreadable")) << shown.dump();
      } else {
        EXPECT_EQ(shown["unreadable"], ojson::array({c.work_unreadable})) << shown.dump();
      }
    }
    // Every other work and chapter reads as before, without the key.
    for (const auto& item : works) {
      if (item["id"] != c.work && item["id"] != c.bad_id) {
        EXPECT_FALSE(item.contains("unreadable")) << item.dump();
      }
    }
    for (const auto& item : ok("list_chapters", {{"projectId", work}})) {
      if (item["id"] != c.bad_id) {
        EXPECT_FALSE(item.contains("unreadable")) << item.dump();
      }
    }

    // Nothing was rewritten.
    EXPECT_EQ(stored_sql(c.table, c.column, c.bad_id), text(fmt::format("SELECT quote({})", c.value)));
    put(c.table, c.column, c.bad_id, original);
  }
  EXPECT_FALSE(ok("get_project", {{"id", work}}).contains("unreadable"));
  EXPECT_EQ(ok("get_project", {{"id", work}})["word_count"], words);
}

TEST_F(UnreadableRows, AShotListLeavesOutOnlyTheShotItCannotRead) {
  const std::int64_t work = new_work("甲");
  const std::int64_t chapter = new_chapter(work, "第一章");
  exec(
      fmt::format("INSERT INTO storyboard_shot (id, project_id, chapter_id, order_index) VALUES "
                  "(1, {0}, {1}, 0), (2, {0}, {1}, 1), (3, {0}, {1}, 2)",
                  work, chapter));
  put("storyboard_shot", "shot_no", 2, "'第二镜'");

  LogCapture log("quarnelle_lib");
  EXPECT_EQ(ids_of(ok("list_storyboard_shots", {{"chapterId", chapter}})), (std::set<std::int64_t>{1, 3}));
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) {
                            return m.starts_with("storyboard_shot 表 id 2 的一行有读不出的值") &&
                                   m.find("(shot_no)") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(messages);
  auto shot = get_storyboard_shot(app.state(), 2);
  ASSERT_FALSE(shot);
  EXPECT_NE(shot.error().text.find("(shot_no): expected"), std::string::npos) << shot.error().text;
  EXPECT_EQ(text("SELECT quote(shot_no) FROM storyboard_shot WHERE id = 2"), "'第二镜'");
}

TEST_F(UnreadableRows, AJobOverADamagedValueNamesTheWorkAndChapter) {
  const std::int64_t work = new_work("山海");
  new_chapter(work, "开端", "少年出山");
  const std::int64_t second = new_chapter(work, "远行", "风起云涌");
  const std::int64_t other_work = new_work("星河");
  const std::int64_t other_chapter = new_chapter(other_work, "序", "星河灿烂");
  const TempDir files("quarnelle-unreadable");

  // Each job runs over a work, or over a chapter of it.
  struct Job {
    std::string label;
    std::function<CommandReply(std::int64_t work, std::int64_t chapter)> run;
  };
  const std::vector<Job> jobs = {
      {"a text export",
       [&](std::int64_t id, std::int64_t) {
         return call("export_novel", {{"projectId", id}, {"format", "txt"}, {"dest", (files / "novel.txt").string()}});
       }},
      {"a Markdown export",
       [&](std::int64_t id, std::int64_t) {
         return call("export_novel", {{"projectId", id}, {"format", "md"}, {"dest", (files / "novel.md").string()}});
       }},
      {"a novel archive",
       [&](std::int64_t id, std::int64_t) {
         return call("export_novel", {{"projectId", id}, {"format", "zip"}, {"dest", (files / "novel.zip").string()}});
       }},
      {"a project package",
       [&](std::int64_t id, std::int64_t) {
         return call("export_project_package",
                     {{"projectId", id}, {"dest", (files / "work.zip").string()}, {"includeMedia", false}});
       }},
      {"opening the chapter alone",
       [&](std::int64_t, std::int64_t chapter) {
         return call("get_chapter", {{"id", chapter}});
       }},
  };
  struct Damage {
    std::string label;
    std::string table;
    std::int64_t id;
    std::string column;
    std::string value;
    std::string named;  // the place the message opens with
  };
  const std::vector<Damage> damages = {
      {"a chapter's word count", "chapter", second, "word_count", "'abc'", "作品《山海》的章节「远行」"},
      {"a chapter's text", "chapter", second, "content", "X'FF00'", "作品《山海》的章节「远行」"},
      {"a work's word goal", "project", work, "word_goal", "'一万字'", "作品《山海》"},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    const std::string original = stored_sql(damage.table, damage.column, damage.id);
    put(damage.table, damage.column, damage.id, damage.value);
    for (const Job& job : jobs) {
      SCOPED_TRACE(job.label);
      if (damage.table == "project" && job.label == "opening the chapter alone") continue;
      const CommandReply reply = job.run(work, second);
      ASSERT_EQ(reply.kind, CommandReplyKind::error) << reply.value.dump();
      EXPECT_EQ(reply.value.value("code", ""), "DATABASE_ERROR");
      const std::string message = reply.value.value("message", "");
      EXPECT_TRUE(message.starts_with("数据库错误: " + damage.named + "有读不出的数据")) << message;
      EXPECT_NE(message.find(fmt::format("({})", damage.column)), std::string::npos) << message;
      // Another work is not held up by it.
      EXPECT_EQ(job.run(other_work, other_chapter).kind, CommandReplyKind::ok);
    }
    // The damaged work is still listed and opened.
    EXPECT_TRUE(ids_of(ok("list_projects")).contains(work));
    EXPECT_EQ(ok("get_project", {{"id", work}})["title"], "山海");
    EXPECT_EQ(ok("list_chapters", {{"projectId", work}}).size(), 2u);
    put(damage.table, damage.column, damage.id, original);
  }
  for (const Job& job : jobs) EXPECT_EQ(job.run(work, second).kind, CommandReplyKind::ok) << job.label;
}

}  // namespace
}  // namespace quarnelle::testing
