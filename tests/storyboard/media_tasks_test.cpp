// The media-task records and helpers: status updates, the newest-finished
// rules, the chapter list, unique media files, recording candidates, the
// failed mark, the speech text and the progress event.

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_picture_state.h"
#include "services/media/shot_speech_text.h"
#include "services/media_tasks/unique_media_file.h"
#include "shared/atomic_file.h"
#include "storyboard_fixture.h"

namespace quarnelle::testing {
namespace {

// These cases call the media-task functions directly on the app's state instead of going through
// commands, then read the rows and files back. One group covers the task rows: status changes,
// which finished row counts, and the lists. The other covers what a finished job leaves behind: a
// file under a free name, a recorded picture candidate, the shot's status and a progress event.
// Most functions return a result whose error means that the call failed, while a missing row is
// often an ordinary answer inside a successful result.
class MediaTasks : public StoryboardTest {
 protected:
  AppState& state() const { return app.state(); }
  ojson task(std::int64_t id) const {
    // Two layers are checked: the call may fail, and a successful call may still have found no
    // row.
    auto loaded = state().db.with_lock(load_media_task, id);
    EXPECT_TRUE(loaded && *loaded) << id;
    return loaded && *loaded ? ojson(**loaded) : ojson();
  }
  // Writes the row directly, so a case can set up combinations of status, result and provider
  // without going through the status functions.
  std::int64_t add_task(std::int64_t shot_id, std::string_view kind, std::string_view status,
                        std::optional<std::string> result_path, std::optional<std::int64_t> provider) const {
    auto id = insert_locked(state().db,
                            "INSERT INTO media_task (shot_id, kind, status, result_path, provider_id) "
                            "VALUES (?1, ?2, ?3, ?4, ?5)",
                            shot_id, kind, status, result_path, provider);
    EXPECT_TRUE(id);
    return *id;
  }
};

TEST_F(MediaTasks, StatusUpdatesApplyWhateverTheCurrentStatus) {
  std::int64_t s = new_shot();
  auto id = insert_media_task(state(), s, "video", 7);
  ASSERT_TRUE(id);
  ojson fresh = task(*id);
  std::vector<std::string> keys;
  for (const auto& item : fresh.items()) keys.push_back(item.key());
  // The order of the keys is checked too, not only their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "shot_id", "kind", "provider_id", "external_task_id", "status",
                                            "result_path", "error", "created_at", "updated_at"}));
  EXPECT_EQ(fresh["status"], "pending");
  EXPECT_EQ(fresh["provider_id"], 7);
  EXPECT_TRUE(fresh["external_task_id"].is_null());

  struct Step {
    std::function<Result<bool>(std::int64_t)> apply;
    std::string status;
    ojson external, result, error;
  };
  // The steps run one after another on the same row, so each expectation includes what earlier
  // steps left. Failing keeps the external id, completing clears the error, and cancelling writes
  // its own error text but keeps the result. The last step starts a cancelled task again and
  // leaves both result and error as they were, changing only the status and the external id.
  const std::vector<Step> steps = {
      {[&](std::int64_t t) { return set_media_task_running(state(), t, "job-1"); }, "running", "job-1", nullptr,
       nullptr},
      {[&](std::int64_t t) { return fail_media_task(state(), t, "超时"); }, "failed", "job-1", nullptr, "超时"},
      {[&](std::int64_t t) { return complete_media_task(state(), t, "storyboard_videos/a.mp4"); }, "done", "job-1",
       "storyboard_videos/a.mp4", nullptr},
      {[&](std::int64_t t) { return cancel_media_task(state(), t); }, "cancelled", "job-1", "storyboard_videos/a.mp4",
       "已取消"},
      {[&](std::int64_t t) { return set_media_task_running(state(), t, "job-2"); }, "running", "job-2",
       "storyboard_videos/a.mp4", "已取消"},
  };
  for (const Step& step : steps) {
    auto changed = step.apply(*id);
    ASSERT_TRUE(changed) << step.status;
    // The inner flag says whether a row was changed, apart from whether the call succeeded.
    EXPECT_TRUE(*changed) << step.status;
    ojson now = task(*id);
    EXPECT_EQ(now["status"], step.status);
    EXPECT_EQ(now["external_task_id"], step.external) << step.status;
    EXPECT_EQ(now["result_path"], step.result) << step.status;
    EXPECT_EQ(now["error"], step.error) << step.status;
    // A row that does not exist changes nothing and is no error.
    auto missing = step.apply(987654);
    ASSERT_TRUE(missing) << step.status;
    EXPECT_FALSE(*missing) << step.status;
  }
  auto none = state().db.with_lock(load_media_task, 987654);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // A task without a provider is stored with NULL, which the JSON form shows as null.
  auto plain = insert_media_task(state(), s, "image", std::nullopt);
  EXPECT_TRUE(task(*plain)["provider_id"].is_null());
}

TEST_F(MediaTasks, OnlyTheNewestFinishedRowDecides) {
  struct Row {
    std::string kind, status;
    std::optional<std::string> result;
    std::optional<std::int64_t> provider;
  };
  struct Case {
    std::string name;
    std::vector<Row> rows;  // oldest first
    bool external, finished;
  };
  // External means that the newest done row has a result but no provider. An import after a
  // vendor's video is therefore external, and a vendor's video after an import is not. Failed and
  // unfinished rows are passed over, even when a running row already has a path. A blank result
  // counts as none.
  const std::vector<Case> cases = {
      {"no rows", {}, false, false},
      {"newest done by a vendor over an older import",
       {{"video", "done", "v/old.mp4", {}}, {"video", "done", "v/new.mp4", 3}},
       false,
       true},
      {"newest done imported", {{"video", "done", "v/new.mp4", 3}, {"video", "done", "v/imp.mp4", {}}}, true, true},
      {"a later failed row is skipped", {{"video", "done", "v/imp.mp4", {}}, {"video", "failed", {}, 3}}, true, true},
      {"blank result", {{"video", "done", " \t", {}}}, false, false},
      {"no result", {{"video", "done", {}, {}}}, false, false},
      {"only unfinished rows", {{"video", "running", "v/x.mp4", {}}, {"video", "pending", {}, {}}}, false, false},
      {"another kind", {{"tts", "done", "a/x.mp3", {}}}, false, false},
  };
  for (const Case& c : cases) {
    std::int64_t s = new_shot();
    // The rows are inserted in list order, so the last one is the newest.
    for (const Row& row : c.rows) add_task(s, row.kind, row.status, row.result, row.provider);
    auto external = latest_done_media_is_external(state(), s, "video");
    auto finished = has_finished_media(state(), s, "video");
    ASSERT_TRUE(external && finished) << c.name;
    EXPECT_EQ(*external, c.external) << c.name;
    EXPECT_EQ(*finished, c.finished) << c.name;
  }
}

TEST_F(MediaTasks, ListsAreNewestFirstAndSkipDeletedShots) {
  std::int64_t a = new_shot();
  std::int64_t b = new_shot();
  std::int64_t other = new_shot({{"chapter_id", new_chapter(work_, "第二章")}});
  std::int64_t t1 = add_task(a, "video", "done", "v", {});
  std::int64_t t2 = add_task(b, "tts", "pending", {}, {});
  std::int64_t t3 = add_task(a, "image", "failed", {}, {});
  std::int64_t t4 = add_task(a, "video", "failed", {}, {});
  add_task(other, "video", "done", "v", {});
  // Shot b is soft-deleted after its task was added, so the task row is still there while its shot
  // is hidden.
  ok("delete_storyboard_shot", {{"id", b}});

  auto ids = [](const Result<std::vector<MediaTask>>& tasks) {
    std::vector<std::int64_t> out;
    for (const MediaTask& t : *tasks) out.push_back(t.id);
    return out;
  };
  // The chapter list leaves out the task of deleted shot b and the one from the other chapter, and
  // puts the highest id first.
  EXPECT_EQ(ids(list_chapter_media_tasks(state(), chapter_)), (std::vector<std::int64_t>{t4, t3, t1}));
  EXPECT_EQ(ids(list_media_tasks_for_shot(state(), a, "video")), (std::vector<std::int64_t>{t4, t1}));
  // Asked for by shot, the tasks of a deleted shot are still returned; only the chapter list hides
  // them.
  EXPECT_EQ(ids(list_media_tasks_for_shot(state(), b, "tts")), (std::vector<std::int64_t>{t2}));
  // An unknown shot gives an empty list, not an error.
  EXPECT_TRUE(ids(list_media_tasks_for_shot(state(), 5555, "video")).empty());
}

TEST_F(MediaTasks, MediaFilesTakeTheFirstFreeName) {
  std::vector<std::uint32_t> asked;
  // The namer notes each attempt number, so the test sees which names were tried and in what
  // order. Attempt 1 has no suffix, later ones end in their number.
  const MediaFileNamer namer = [&](std::uint32_t attempt) {
    asked.push_back(attempt);
    return attempt == 1 ? std::string("shot_5_20240101.png") : fmt::format("shot_5_20240101_{}.png", attempt);
  };
  const std::filesystem::path folder = app.data_dir() / "storyboard_images" / "1" / "2";
  auto first = reserve_unique_media_file(app.data_dir(), "storyboard_images/1/2", namer, "PNG1");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(*first, "storyboard_images/1/2/shot_5_20240101.png");
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1}));

  // Name 1 is taken by the first call and name 2 by a file written from outside, so the next call
  // has to go on to 3.
  std::ofstream(folder / "shot_5_20240101_2.png") << "taken";
  asked.clear();
  auto third = reserve_unique_media_file(app.data_dir(), "storyboard_images/1/2", namer, "PNG3");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, "storyboard_images/1/2/shot_5_20240101_3.png");
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 2, 3}));
  // The files under the first two names must keep their content, so a taken name is skipped and
  // not written over.
  EXPECT_EQ(*read_file_bytes(app.data_dir() / *first), "PNG1");
  EXPECT_EQ(*read_file_bytes(folder / "shot_5_20240101_2.png"), "taken");
  EXPECT_EQ(*read_file_bytes(app.data_dir() / *third), "PNG3");
  // The finished file must stay writable for its owner.
  const auto mode = std::filesystem::status(app.data_dir() / *third).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::owner_write, std::filesystem::perms::owner_write);

  // A folder that cannot be made is an Io error.
  std::ofstream(app.data_dir() / "storyboard_audios") << "a file in the way";
  auto blocked = reserve_unique_media_file(app.data_dir(), "storyboard_audios/1", namer, "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, AppErrorKind::Io);
}

TEST_F(MediaTasks, EveryNameTakenFailsWithoutWriting) {
  const std::filesystem::path folder = app.data_dir() / "storyboard_images" / "full";
  std::filesystem::create_directories(folder);
  // Fills each name the namer can give, from 1 up to the limit, with an empty file.
  for (std::uint32_t n = 1; n <= kMaxMediaFileAttempts; ++n) std::ofstream(folder / fmt::format("{}.png", n));
  std::uint32_t last = 0;
  auto full = reserve_unique_media_file(
      app.data_dir(), "storyboard_images/full",
      [&](std::uint32_t attempt) {
        last = attempt;
        return fmt::format("{}.png", attempt);
      },
      "bytes");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, AppErrorKind::Custom);
  EXPECT_EQ(full.error().text, "同名文件过多，无法分配新的图片文件名");
  // The search went all the way to the limit before it gave up.
  EXPECT_EQ(last, kMaxMediaFileAttempts);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    // All files are still empty and their number is unchanged, so nothing was overwritten and no
    // temporary file was left in the folder.
    EXPECT_EQ(entry.file_size(), 0u);
  }
  EXPECT_EQ(files, kMaxMediaFileAttempts);
}

TEST_F(MediaTasks, CandidatesAreRecordedOnceAndKeepTheReplacedPicture) {
  std::int64_t s = new_shot({{"image_prompt", "旧提示词"}});
  // The current picture is set on the shot alone. It has no candidate row yet, which matters when
  // it is replaced further down.
  set_picture(s, "storyboard_images/old.png", "failed", "old-seed");
  auto candidate = [&](std::string path, bool make_current, std::optional<std::string> seed = std::nullopt) {
    return save_shot_image_candidate(state(), {.shot_id = s,
                                               .path = std::move(path),
                                               .source = "import",
                                               .prompt_snapshot = "快照",
                                               .seed = std::move(seed),
                                               .provider_id = 9,
                                               .make_current = make_current});
  };
  auto a = candidate("storyboard_images/a.png", false, "sa");
  ASSERT_TRUE(a);
  EXPECT_EQ(shot(s)["image_path"], "storyboard_images/old.png");  // not made current
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {}", s)), 1);
  // The second call has no seed, yet the row keeps sa, as the listing below shows: a reused
  // candidate is returned without being rewritten.
  EXPECT_EQ(*candidate("storyboard_images/a.png", false), *a);  // reused, nothing inserted

  // Making b current first records the picture it replaces. The old one becomes a candidate with
  // source ai and with the shot's own prompt and seed, and its row comes before the one for b.
  auto b = candidate("storyboard_images/b.png", true, "sb");
  ASSERT_TRUE(b);
  // Joining a NULL with || gives NULL, and group_concat skips such a row, so seed and provider are
  // replaced by a dash when absent. The inner query puts the rows in id order.
  EXPECT_EQ(text(fmt::format("SELECT group_concat(path || ',' || source || ',' || prompt_snapshot || ',' || "
                             "COALESCE(seed, '-') || ',' || COALESCE(provider_id, '-'), '|') FROM (SELECT * FROM "
                             "shot_image WHERE shot_id = {} ORDER BY id)",
                             s)),
            "storyboard_images/a.png,import,快照,sa,9|storyboard_images/old.png,ai,旧提示词,old-seed,-|"
            "storyboard_images/b.png,import,快照,sb,9");
  ojson current = shot(s);
  EXPECT_EQ(current["image_path"], "storyboard_images/b.png");
  EXPECT_EQ(current["status"], "done");
  EXPECT_EQ(current["seed"], "sb");

  // An existing live path made current again: reused; an absent seed writes NULL.
  EXPECT_EQ(*candidate("storyboard_images/a.png", true), *a);
  EXPECT_TRUE(shot(s)["seed"].is_null());
  EXPECT_EQ(shot(s)["image_path"], "storyboard_images/a.png");
  // Replacing b adds no row, because b is already a candidate.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {}", s)), 3);
  // Only live candidates are reused.
  exec(fmt::format("UPDATE shot_image SET deleted_at = 'x' WHERE id = {}", *a));
  // The path is the same, but its old row is deleted, so a new row with a new id is made.
  EXPECT_NE(*candidate("storyboard_images/a.png", false), *a);

  ShotImageCandidate orphan;
  orphan.shot_id = 4444;
  orphan.path = "storyboard_images/x.png";
  auto missing = save_shot_image_candidate(state(), orphan);
  ASSERT_FALSE(missing);
  EXPECT_EQ(display_app_error(missing.error()), "未找到: 分镜 '4444' 不存在");
}

TEST_F(MediaTasks, ARecordingThatFailsLateLeavesNothingBehind) {
  std::int64_t s = new_shot();
  set_picture(s, "storyboard_images/old.png", "done");
  // The trigger refuses any change of image_path, so it can be created only after set_picture has
  // given the shot its picture.
  exec("CREATE TRIGGER refuse_current BEFORE UPDATE OF image_path ON storyboard_shot "
       "BEGIN SELECT RAISE(ABORT, 'no current'); END;");
  ShotImageCandidate fresh;
  fresh.shot_id = s;
  fresh.path = "storyboard_images/new.png";
  fresh.source = "ai";
  fresh.make_current = true;
  auto saved = save_shot_image_candidate(state(), fresh);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "no current");
  // No candidate row remains, neither for the new picture nor for the replaced one, so recording
  // and making current succeed or fail together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image"), 0);
  EXPECT_EQ(shot(s)["image_path"], "storyboard_images/old.png");
}

TEST_F(MediaTasks, AFailedAttemptMarksOnlyShotsWithoutAPicture) {
  struct Case {
    std::optional<std::string> path;
    std::string status_after;
  };
  // Null, an empty text and a single space all count as having no picture.
  const std::vector<Case> cases = {
      {"storyboard_images/a.png", "done"}, {std::nullopt, "failed"}, {" ", "failed"}, {"", "failed"},
  };
  for (const Case& c : cases) {
    std::int64_t s = new_shot();
    // Each shot starts as done, so failed can come only from the call below.
    set_picture(s, c.path, "done");
    // The call takes no status of its own: it marks the shot as failed, or leaves it alone when
    // there is a picture to keep.
    set_shot_status(state(), s);
    EXPECT_EQ(shot(s)["status"], c.status_after) << c.path.value_or("(null)");
  }
  set_shot_status(state(), 3333);  // a missing shot is no error
}

TEST(ShotSpeechText, TrimmedPartsJoinedByOneLineFeed) {
  struct Case {
    std::string first, second, expected;
  };
  // Each part is trimmed first, wide spaces included, and the line feed is added only when both
  // parts still have text. A tab, 旁白 and a line feed, followed by two spaces and 对白, thus become
  // 旁白, one line feed and 对白.
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \n", "\u3000", ""},
      {" 旁白 ", "", "旁白"},
      {"", " 对白\n", "对白"},
      {"旁白", "对白", "旁白\n对白"},
      {"\t旁白\n", "  对白", "旁白\n对白"},
  };
  for (const Case& c : cases) EXPECT_EQ(shot_speech_text(c.first, c.second), c.expected) << c.first << "|" << c.second;
}

TEST_F(MediaTasks, ProgressCarriesAllSixKeysAsTexts) {
  auto handle = app.handle();
  ASSERT_TRUE(handle);
  MediaProgress progress;
  progress.task_id = 4;
  progress.shot_id = 9;
  progress.kind = "video";
  progress.phase = "running";
  // The result path and the error were not set, and the first event must still carry them as empty
  // texts, not as null or left out.
  emit_media_progress(*handle, progress);
  progress.phase = "done";
  progress.result_path = "storyboard_videos/9.mp4";
  emit_media_progress(*handle, progress);
  const auto payloads = app.events->payloads("media://task-progress");
  ASSERT_EQ(payloads.size(), 2u);
  // Comparing the whole text fixes the key names, their order and the ids being written as
  // numbers.
  EXPECT_EQ(payloads[0].dump(),
            R"({"taskId":4,"shotId":9,"kind":"video","phase":"running","resultPath":"","error":""})");
  EXPECT_EQ(payloads[1]["resultPath"], "storyboard_videos/9.mp4");
}

}  // namespace
}  // namespace quarnelle::testing
