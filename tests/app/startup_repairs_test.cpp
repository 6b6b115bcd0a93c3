#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "services/film/film_file_names.h"
#include "database/open_database.h"
#include "database/statement.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDataDir;
using testing::TestApp;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A data directory as an earlier run could have left it: rows first, then
// folders and files.
class StartupRepairs : public ::testing::Test {
 protected:
  TempDataDir dir;
  testing::TempDir outside{"quarnelle-outside"};

  void SetUp() override {
    fs::create_directories(dir.path());
    auto connection = database::open_database(dir.path()).value();
    ASSERT_TRUE(connection.exec_batch(R"sql(
      INSERT INTO film_variant (id, project_id, chapter_id, name) VALUES (7, 3, 12, 'live, chapter 12');
      INSERT INTO film_variant (id, project_id, chapter_id, name, deleted_at)
        VALUES (8, 3, 12, 'deleted', '2024-01-02 00:00:00');
      INSERT INTO film_variant (id, project_id, chapter_id, name) VALUES (9, 3, 13, 'live, chapter 13');
      INSERT INTO film_variant (id, project_id, chapter_id, name) VALUES (10, 3, 12, 'reached by a link');
      INSERT INTO film_variant (id, project_id, chapter_id, name) VALUES (11, 3, 12, 'a plain file');
      INSERT INTO film_task (id, project_id, chapter_id, status, result_path, created_at, variant_id) VALUES
        (55, 3, 12, 'done', 'storyboard_films/3/12/variants/7/film_20240101120500_t55.mp4',
         '2024-01-01 12:05:00', 7),
        (56, 3, 12, 'running', NULL, '2024-01-01 12:05:00', 7),
        (57, 3, 12, 'failed', NULL, '2024-01-01 12:05:00', 7),
        (58, 3, 12, 'done', 'storyboard_films\3\12\variants\7\film_20240101120000_t57.mp4',
         '2024-01-01 12:06:00', 7),
        (59, 3, 12, 'pending', NULL, '2024-01-01 12:05:00', 7),
        (60, 3, 12, 'running', NULL, '2024-01-01 12:05:00', NULL),
        (61, 3, 13, 'failed', NULL, '2024-01-01 12:05:00', 9);
    )sql"));
  }

  fs::path work(const std::string& name) const { return dir / "film_work" / name; }
  fs::path films(const std::string& relative) const { return dir / "storyboard_films" / relative; }

  struct TaskRow {
    std::string status;
    std::optional<std::string> error;
    std::string updated_at;
  };
  TaskRow task(AppState& state, std::int64_t id) {
    return state.db
        .with_lock([&](database::Connection& c) -> Result<TaskRow> {
          QN_TRY(auto statement, c.prepare("SELECT status, error, updated_at FROM film_task WHERE id = ?1"));
          QN_CHECK(statement.bind(1, id));
          QN_TRY(bool has_row, statement.step());
          if (!has_row) return fail(AppError::not_found("no task"));
          auto row = statement.row();
          return TaskRow{row.text(0).value(), row.optional_text(1).value(), row.text(2).value()};
        })
        .value();
  }
};

TEST_F(StartupRepairs, UnfinishedVariantRendersAreMarkedFailed) {
  TestApp app(dir.path());
  for (std::int64_t id : {56, 59}) {
    auto row = task(app.state(), id);
    EXPECT_EQ(row.status, "failed") << id;
    EXPECT_EQ(row.error, "应用已退出，渲染未完成") << id;
    EXPECT_NE(row.updated_at, "2024-01-01 12:05:00") << id;
  }
  EXPECT_EQ(task(app.state(), 60).status, "running") << "a film without a variant is not touched";
  EXPECT_EQ(task(app.state(), 55).status, "done");
  EXPECT_EQ(task(app.state(), 57).error, std::nullopt);
}

TEST_F(StartupRepairs, OnlyWorkFoldersOfLiveVariantsOfTheirChapterAreRemoved) {
  for (auto name : {"12_v7", "12_v8", "13_v7", "12_v9", "x_v7", "12_v", "_v7", "12_v7a", "012_v7x", "12_t55",
                    "13_t55", "12"}) {
    touch(work(name) / "part.mp4");
  }
  fs::create_directories(outside.path() / "target");
  touch(outside.path() / "target" / "keep.mp4");
  fs::create_directory_symlink(outside.path() / "target", work("12_v10"));
  touch(work("12_v11"));  // a file, not a folder

  testing::LogCapture log("quarnelle_lib");
  TestApp app(dir.path());

  EXPECT_FALSE(fs::exists(work("12_v7")));
  EXPECT_FALSE(fs::exists(work("12_t55"))) << "a render's own folder of a task of that chapter";
  for (auto kept : {"12_v8", "13_v7", "12_v9", "x_v7", "12_v", "_v7", "12_v7a", "012_v7x", "13_t55", "12"}) {
    EXPECT_TRUE(fs::exists(work(kept) / "part.mp4")) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(work("12_v10")));
  EXPECT_TRUE(fs::exists(outside.path() / "target" / "keep.mp4"));
  EXPECT_TRUE(fs::is_regular_file(work("12_v11")));

  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "上次未完成的变体成片任务 2 条已标为失败"), messages.end());
  EXPECT_NE(std::find(messages.begin(), messages.end(), "已清理上次残留的变体工作目录 2 个、半成品成片 0 个"),
            messages.end());
}

TEST_F(StartupRepairs, HalfWrittenVariantFilmsAreRemovedByTheirTaskAndStamp) {
  const std::string variant7 = "3/12/variants/7/";
  // 12:00:00 is five minutes before the tasks' created_at, 11:54:00 eleven.
  const std::vector<std::string> removed = {
      variant7 + "film_20240101120000_t55.bgm.mp4",  // intermediate, even of a done task
      variant7 + "film_20240101120000_t56.mp4",      // task failed at this start
      variant7 + "film_20240101121000_t59.bgm.mp4",  // ten minutes after
  };
  const std::vector<std::string> kept = {
      variant7 + "film_20240101120000_t55.mp4",   // task done
      variant7 + "film_20240101120000_t57.mp4",   // failed, but a done task's result
      variant7 + "film_20240101115400_t56.mp4",   // eleven minutes away
      variant7 + "film_20240101120000_t99.mp4",   // no such task
      variant7 + "film_20240101120000_t56.txt",   // not a film name
      variant7 + "film_2024010112000x_t56.mp4",   // stamp not digits
      variant7 + "film_20241301120000_t56.mp4",   // no such date
      "3/12/variants/8/film_20240101120000_t56.mp4",  // another variant than the task's
      "4/12/variants/7/film_20240101120000_t56.mp4",  // another project
      "3/12/film_20240101120000_t56.mp4",             // a chapter film, not a variant film
      "3/x/variants/7/film_20240101120000_t56.mp4",   // folder names that only look right
      "3/12/variants/7x/film_20240101120000_t56.mp4",
  };
  for (const auto& path : removed) touch(films(path));
  for (const auto& path : kept) touch(films(path));
  // A link named like a film, and a chapter whose variants folder is a link.
  touch(outside.path() / "film.mp4");
  fs::create_symlink(outside.path() / "film.mp4", films(variant7 + "film_20240101120000_t56.bgm.mp4"));
  touch(outside.path() / "variants" / "9" / "film_20240101120000_t61.mp4");
  fs::create_directories(films("3/13"));
  fs::create_directory_symlink(outside.path() / "variants", films("3/13/variants"));

  testing::LogCapture log("quarnelle_lib");
  TestApp app(dir.path());

  for (const auto& path : removed) EXPECT_FALSE(fs::exists(films(path))) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(films(path))) << path;
  EXPECT_TRUE(fs::is_symlink(films(variant7 + "film_20240101120000_t56.bgm.mp4")));
  EXPECT_TRUE(fs::exists(outside.path() / "film.mp4"));
  EXPECT_TRUE(fs::exists(outside.path() / "variants" / "9" / "film_20240101120000_t61.mp4"));

  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "已清理上次残留的变体工作目录 0 个、半成品成片 3 个"),
            messages.end());
}

TEST_F(StartupRepairs, TheStampRuleTakesOnlyRealDatesAtMostTenMinutesFromTheTask) {
  struct Case {
    const char* label;
    const char* stamp;
    const char* created_at;
    bool removed;
  };
  const Case cases[] = {
      {"600 s before", "20240101120000", "2024-01-01 12:10:00", true},
      {"601 s before", "20240101120000", "2024-01-01 12:10:01", false},
      {"600 s after", "20240101120000", "2024-01-01 11:50:00", true},
      {"601 s after", "20240101120000", "2024-01-01 11:49:59", false},
      {"across midnight", "20231231235800", "2024-01-01 00:04:00", true},
      {"a leap day", "20240229120000", "2024-02-29 12:05:00", true},
      {"30 February stamp", "20240230120000", "2024-03-01 12:00:00", false},
      {"31 April stamp", "20240431120000", "2024-05-01 12:00:00", false},
      {"29 February of a common year", "20230301120000", "2023-02-29 12:00:00", false},
  };
  std::vector<fs::path> files;
  {
    auto connection = database::open_database(dir.path()).value();
    std::int64_t task_id = 100;
    for (const auto& c : cases) {
      auto insert = connection
                        .prepare("INSERT INTO film_task (id, project_id, chapter_id, status, created_at, variant_id) "
                                 "VALUES (?1, 3, 12, 'failed', ?2, 7)")
                        .value();
      ASSERT_TRUE(insert.bind_all(task_id, std::string(c.created_at)));
      ASSERT_TRUE(insert.run());
      files.push_back(films(fmt::format("3/12/variants/7/film_{}_t{}.mp4", c.stamp, task_id)));
      touch(files.back());
      ++task_id;
    }
  }
  TestApp app(dir.path());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(!fs::exists(files[i]), cases[i].removed) << cases[i].label;
  }
}

// What package imports killed part-way left in imported_media: staging
// folders and a folder named by an id no work was given go; folders of ids a
// work had (even one deleted for good), other names, files and links stay.
TEST(StartupImportRepairs, WhatAKilledImportLeftIsRemovedAndWorksKeepTheirFolders) {
  TempDataDir dir;
  testing::TempDir outside{"quarnelle-outside"};
  fs::create_directories(dir.path());
  {
    auto connection = database::open_database(dir.path()).value();
    ASSERT_TRUE(connection.exec_batch("INSERT INTO project (id, title) VALUES (1, 'live'), (2, 'purged');"
                                      "DELETE FROM project WHERE id = 2;"));
  }
  const fs::path media = dir / "imported_media";
  const std::vector<std::string> removed = {".incoming-0123456789abcdef/00000_a.png", ".incoming-/00000_b.png",
                                            "3/00000_c.png", "17/00000_d.png"};
  const std::vector<std::string> kept = {"1/00000_a.png", "2/00000_b.png", "03/00000_c.png", "3x/00000_c.png",
                                         "incoming-1/00000_e.png"};
  for (const auto& path : removed) touch(media / path);
  for (const auto& path : kept) touch(media / path);
  touch(media / ".incoming-file");
  touch(outside.path() / "target" / "keep.png");
  fs::create_directory_symlink(outside.path() / "target", media / ".incoming-link");
  fs::create_directory_symlink(outside.path() / "target", media / "5");

  testing::LogCapture log("quarnelle_lib");
  { TestApp app(dir.path()); }

  for (const auto& path : removed) EXPECT_FALSE(fs::exists(fs::path(media / path).parent_path())) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(media / path)) << path;
  EXPECT_TRUE(fs::is_regular_file(media / ".incoming-file"));
  EXPECT_TRUE(fs::is_symlink(media / ".incoming-link"));
  EXPECT_TRUE(fs::is_symlink(media / "5"));
  EXPECT_TRUE(fs::exists(outside.path() / "target" / "keep.png"));
  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "已清理上次未完成的工程包导入留下的媒体目录：暂存目录 2 个、未入库作品目录 2 个"),
            messages.end());
}

// Nothing is removed through an imported_media that is itself a link.
TEST(StartupImportRepairs, ALinkedMediaFolderIsLeftAlone) {
  TempDataDir dir;
  testing::TempDir outside{"quarnelle-outside"};
  fs::create_directories(dir.path());
  touch(outside.path() / ".incoming-0123/00000_a.png");
  touch(outside.path() / "9/00000_a.png");
  fs::create_directory_symlink(outside.path(), dir / "imported_media");
  { TestApp app(dir.path()); }
  EXPECT_TRUE(fs::exists(outside.path() / ".incoming-0123/00000_a.png"));
  EXPECT_TRUE(fs::exists(outside.path() / "9/00000_a.png"));
}

TEST(FilmFileNames, ParseOnlyTheVariantFilmForms) {
  struct Case {
    const char* name;
    std::optional<std::tuple<std::string, std::int64_t, bool>> parsed;
  };
  const Case cases[] = {
      {"film_20240101120000_t55.mp4", std::tuple{"20240101120000", 55, false}},
      {"film_20240101120000_t55.bgm.mp4", std::tuple{"20240101120000", 55, true}},
      {"film_1_t2_t3.mp4", std::nullopt},  // the task part must be digits only
      {"film__t5.mp4", std::tuple{"", 5, false}},
      {"film_123_t.mp4", std::nullopt},
      {"film_123_t9223372036854775808.mp4", std::nullopt},
      {"film_123.mp4", std::nullopt},
      {"xfilm_1_t2.mp4", std::nullopt},
      {"film_1_t2.MP4", std::nullopt},
      {"film_1_t2.bgm", std::nullopt},
      {"film_1a_t2.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_film_file_name(c.name);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->stamp, std::get<0>(*c.parsed)) << c.name;
    EXPECT_EQ(parsed->task_id, std::get<1>(*c.parsed)) << c.name;
    EXPECT_EQ(parsed->intermediate, std::get<2>(*c.parsed)) << c.name;
  }
}

}  // namespace
}  // namespace quarnelle
