#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "database/open_database.h"
#include "database/statement.h"
#include "services/film/film_file_names.h"
#include "services/film/unfinished_renders.h"
#include "services/media/video_resume.h"
#include "services/media_tasks/unfinished_media_tasks.h"
#include "services/project_package/unfinished_imports.h"
#include "support/headless_app.h"
#include "support/killed_import.h"
#include "support/log_capture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::KilledImportStep;
using testing::leave_import_marker;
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
  EXPECT_EQ(task(app.state(), 60).status, "failed") << "a chapter film is marked too";
  EXPECT_EQ(task(app.state(), 60).error, kChapterFilmEndedText);
  EXPECT_EQ(task(app.state(), 55).status, "done");
  EXPECT_EQ(task(app.state(), 57).error, std::nullopt);
}

TEST_F(StartupRepairs, OnlyWorkFoldersOfLiveVariantsOfTheirChapterAreRemoved) {
  for (auto name :
       {"12_v7", "12_v8", "13_v7", "12_v9", "x_v7", "12_v", "_v7", "12_v7a", "012_v7x", "12_t55", "13_t55", "12"}) {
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
      variant7 + "film_20240101120000_t55.mp4",       // task done
      variant7 + "film_20240101120000_t57.mp4",       // failed, but a done task's result
      variant7 + "film_20240101115400_t56.mp4",       // eleven minutes away
      variant7 + "film_20240101120000_t99.mp4",       // no such task
      variant7 + "film_20240101120000_t56.txt",       // not a film name
      variant7 + "film_2024010112000x_t56.mp4",       // stamp not digits
      variant7 + "film_20241301120000_t56.mp4",       // no such date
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

// After a start no task is "pending" or "running" without a job: chapter
// films, pictures and voice-overs the program ended during are failed with
// texts that say so, and so is a video no poll can take up again. Nothing
// goes to a vendor.
TEST_F(StartupRepairs, NoTaskIsLeftRunningWithoutAJob) {
  {
    auto connection = database::open_database(dir.path()).value();
    ASSERT_TRUE(connection.exec_batch(R"sql(
      INSERT INTO media_task (id, shot_id, kind, status, external_task_id, provider_id, result_path) VALUES
        (1, 5, 'image', 'pending', NULL, 2, NULL),
        (2, 5, 'tts', 'running', NULL, 3, NULL),
        (3, 5, 'image', 'done', NULL, 2, 'storyboard_images/3/12/a.png'),
        (4, 5, 'video', 'running', 'ark-1', 999, NULL),
        (5, 5, 'video', 'pending', NULL, 999, NULL);
    )sql"));
  }
  touch(films("3/12/film_20240101120000_t60.mp4"));  // the film task 60 was writing
  touch(films("3/12/film_20240101120000.mp4"));      // a name no task owns

  TestApp app(dir.path());
  const auto unfinished = [&] {
    return app.state()
        .db
        .with_lock([](database::Connection& c) -> Result<std::int64_t> {
          QN_TRY(auto statement, c.prepare("SELECT (SELECT COUNT(*) FROM media_task WHERE status IN ('pending', "
                                           "'running')) + (SELECT COUNT(*) FROM film_task WHERE status IN "
                                           "('pending', 'running'))"));
          QN_TRY(bool has_row, statement.step());
          (void)has_row;
          return statement.column_int64(0);
        })
        .value();
  };
  // The video rows are the resumption's, which runs beside the first commands.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (unfinished() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(unfinished(), 0);

  EXPECT_EQ(task(app.state(), 60).error, kChapterFilmEndedText);
  const auto media_error = [&](std::int64_t id) {
    return app.state()
        .db
        .with_lock([id](database::Connection& c) -> Result<std::optional<std::string>> {
          QN_TRY(auto statement, c.prepare("SELECT error FROM media_task WHERE id = ?1"));
          QN_CHECK(statement.bind(1, id));
          QN_TRY(bool has_row, statement.step());
          (void)has_row;
          return statement.row().optional_text(0);
        })
        .value();
  };
  EXPECT_EQ(media_error(1), kPictureEndedText);
  EXPECT_EQ(media_error(2), kSpeechEndedText);
  EXPECT_EQ(media_error(3), std::nullopt);
  EXPECT_EQ(media_error(4), kVideoNotResumableText);
  EXPECT_EQ(media_error(5), "未提交成功，无法续跑");
  EXPECT_FALSE(fs::exists(films("3/12/film_20240101120000_t60.mp4"))) << "the unfinished film of task 60";
  EXPECT_TRUE(fs::exists(films("3/12/film_20240101120000.mp4")));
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
                        .prepare(
                            "INSERT INTO film_task (id, project_id, chapter_id, status, created_at, variant_id) "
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

// What start-up does with each entry of imported_media. The database gave
// ids 1 (a live work), 2 (a work deleted for good) and 3 (a work in the
// trash); a marker is what an import writes before it moves its folder in,
// and rewrites before its commit.
TEST(StartupImportRepairs, OnlyWhatAnImportMarkedIsRemovedAndUnknownWorkFoldersAreMovedAside) {
  enum Outcome { Kept, Removed, MovedAside };
  enum Mark { None, MovingIn, Committing, EarlierVersion };
  struct Case {
    const char* entry;
    Mark mark;
    Outcome outcome;
    const char* why;
  };
  const Case cases[] = {
      {"1", Committing, Kept, "its import committed and was killed before removing the marker"},
      {"1", EarlierVersion, Kept, "the same, marked by an earlier version"},
      {"1", None, Kept, "a live work's folder"},
      {"2", None, Kept, "a work deleted for good: the database gave the id"},
      {"3", None, Kept, "a work in the trash"},
      {"4", MovingIn, Removed, "moved in, never committed"},
      {"4", Committing, MovedAside, "killed at its commit, which may have landed before an older app.db was put back"},
      {"4", EarlierVersion, MovedAside, "an earlier version's marker does not say whether its import committed"},
      {"5", None, MovedAside, "an id never given: media of a newer data folder"},
      {"17", None, MovedAside, "the same far above the last id"},
      {".incoming-0123456789abcdef", None, Removed, "an import's staging folder"},
      {".incoming-", None, Removed, "a staging folder however short its name"},
      {"03", None, Kept, "not a name the import writes"},
      {"3x", None, Kept, "not a name the import writes"},
      {"incoming-1", None, Kept, "not a staging name"},
      {"未入库-9-20240101-120000", None, Kept, "moved aside by an earlier start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + (c.mark != None ? " marked: " : ": ") + c.why);
    TempDataDir dir;
    fs::create_directories(dir.path());
    {
      auto connection = database::open_database(dir.path()).value();
      ASSERT_TRUE(
          connection.exec_batch("INSERT INTO project (id, title) VALUES (1, 'live'), (2, 'purged'), (3, 'trashed');"
                                "DELETE FROM project WHERE id = 2;"
                                "UPDATE project SET deleted_at = '2024-01-01 00:00:00' WHERE id = 3;"));
    }
    const fs::path media = dir / "imported_media";
    const fs::path folder = media / c.entry;
    touch(folder / "00000_a.png");
    if (c.mark == MovingIn || c.mark == Committing) {
      ASSERT_TRUE(leave_import_marker(media, std::stoll(c.entry), "0123456789abcdef",
                                      c.mark == MovingIn ? KilledImportStep::MovingIn : KilledImportStep::Committing));
    } else if (c.mark == EarlierVersion) {
      std::ofstream(media / ".import-0123456789abcdef") << c.entry << "\n";
    }

    testing::LogCapture log("quarnelle_lib");
    { TestApp app(dir.path()); }

    EXPECT_FALSE(fs::exists(media / ".import-0123456789abcdef")) << "a marker goes once read";
    EXPECT_EQ(fs::exists(folder / "00000_a.png"), c.outcome == Kept);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(media)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(fmt::format("未入库-{}-", c.entry))) aside.push_back(name);
    }
    if (c.outcome != MovedAside) {
      EXPECT_EQ(fs::is_directory(media / c.entry) ? 1u : 0u, c.outcome == Kept ? 1u : 0u);
      EXPECT_TRUE(aside.empty());
      continue;
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_regular_file(media / aside[0] / "00000_a.png"));
    auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        fmt::format("媒体目录 imported_media/{} 不属于数据库里的任何作品（数据库可能比媒体旧，例如手动"
                                    "恢复了备份），已移到 imported_media/{}，未删除",
                                    c.entry, aside[0])),
              messages.end());
  }
}

// One start over all of it: the counts in the log, and what is never
// touched (files, links, a marker naming a link or a missing folder, a
// marker's half-written temporary file).
TEST(StartupImportRepairs, FilesAndLinksStayAndTheRemovalsAreCounted) {
  TempDataDir dir;
  testing::TempDir outside{"quarnelle-outside"};
  fs::create_directories(dir.path());
  {
    auto connection = database::open_database(dir.path()).value();
    ASSERT_TRUE(connection.exec_batch("INSERT INTO project (id, title) VALUES (1, 'live');"));
  }
  const fs::path media = dir / "imported_media";
  for (auto name : {".incoming-aa", ".incoming-bb", "2", "3", "4"}) touch(media / name / "00000_a.png");
  ASSERT_TRUE(leave_import_marker(media, 2, "aa"));
  ASSERT_TRUE(leave_import_marker(media, 7, "bb"));  // killed before its move
  touch(media / ".incoming-file");
  touch(media / "9");
  touch(media / "..import-cc.0123.tmp");
  touch(outside.path() / "target" / "keep.png");
  fs::create_directory_symlink(outside.path() / "target", media / ".incoming-link");
  fs::create_directory_symlink(outside.path() / "target", media / "5");
  fs::create_directory_symlink(outside.path() / "target", media / "6");
  ASSERT_TRUE(leave_import_marker(media, 6, "dd"));

  testing::LogCapture log("quarnelle_lib");
  { TestApp app(dir.path()); }

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(media)) {
    const std::string name = entry.path().filename().string();
    left.insert(name.starts_with("未入库-") ? name.substr(0, name.find('-', name.find('-') + 1)) : name);
  }
  EXPECT_EQ(left, (std::set<std::string>{".incoming-file", "9", ".incoming-link", "5", "6", "未入库-3", "未入库-4"}));
  EXPECT_TRUE(fs::is_symlink(media / "6"));
  EXPECT_TRUE(fs::exists(outside.path() / "target" / "keep.png"));
  auto messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "已清理上次未完成的工程包导入留下的媒体目录：暂存目录 2 个、未入库作品目录 1 个"),
            messages.end());
}

// A folder moved aside never takes the place of an earlier one.
TEST(StartupImportRepairs, MovingAsideNeverReplacesAnEarlierFolder) {
  testing::TempDir media{"quarnelle-media"};
  std::set<fs::path> moved;
  for (int round = 0; round < 3; ++round) {
    touch(media.path() / "8" / fmt::format("round{}.png", round));
    auto aside = move_unclaimed_media_aside(media.path(), "8");
    ASSERT_TRUE(aside) << aside.error().text;
    EXPECT_TRUE(fs::exists(*aside / fmt::format("round{}.png", round)));
    moved.insert(*aside);
  }
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_FALSE(fs::exists(media.path() / "8"));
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
