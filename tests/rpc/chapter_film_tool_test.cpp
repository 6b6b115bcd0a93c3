// generate_chapter_film over the real RPC host on 127.0.0.1, with clips and
// pictures made by Debian's ffmpeg: the tool answers the running film task at
// once, and list_film_tasks follows the render through to its end.

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "film/media_fixtures.h"
#include "rpc/rpc_host_fixture.h"
#include "services/media_tasks/media_tasks.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Drives the film tool from submission to finished file through the RPC host. Both tests work on
// one project and chapter made with the fixture: they add shots, submit the chapter, then poll the
// task list until the newest task is no longer running. A shot counts as filmed only after a file
// lies under the data folder and a completed video task names it, so a shot has to exist before
// its video is given. Success is judged by probing the rendered file, failure by the text kept on
// the task.
class ChapterFilmTool : public RpcHostTest {
 protected:
  std::int64_t add_shot(std::string_view shot_type) const {
    return data("create_storyboard_shot", {{"projectId", work_}, {"chapterId", chapter_}, {"shotType", shot_type}})["id"];
  }
  // A finished video task of the shot whose file ffmpeg made: a clip, or a
  // picture that the film holds as a still.
  void give_video(std::int64_t shot, bool picture) const {
    // Relative to the data folder: the same string places the file on disk and is stored on the
    // task, so the two cannot drift apart.
    const std::string rel = fmt::format("storyboard_videos/{}/shot_{}.{}", work_, shot, picture ? "png" : "mp4");
    if (picture) make_picture(app.data_dir() / rel, 720, 1280);
    else make_test_clip(app.data_dir() / rel, 720, 1280, 1.0);
    auto task = insert_media_task(app.state(), shot, "video", std::nullopt);
    ASSERT_TRUE(task);
    // Completed only after the file exists. The ASSERTs leave this helper alone; the calling test
    // runs on.
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  // The chapter's newest film task once it has left "running".
  ojson ended_film(std::int64_t chapter) const {
    // 3000 waits of 100 ms give a render at least five minutes.
    for (int attempt = 0; attempt < 3000; ++attempt) {
      ojson films = data("list_film_tasks", {{"chapterId", chapter}});
      if (!films.empty() && films[0]["status"] != "running") return films[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the film of chapter " << chapter << " did not end";
    // A null value lets the caller's status check fail as an ordinary comparison.
    return {};
  }

  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = new_chapter(work_, "第一章");
};

TEST_F(ChapterFilmTool, AnswersTheRunningTaskAtOnceAndTheListShowsTheFinishedFilm) {
  const char* types[] = {"全景", "特写", "中景", "全景", "近景", "远景"};
  // Shots 2 and 5 become pictures and the other four clips, so both kinds are mixed in one film.
  for (int i = 0; i < 6; ++i) give_video(add_shot(types[i]), i % 3 == 2);

  const auto start = std::chrono::steady_clock::now();
  ojson submitted = data("generate_chapter_film", {{"projectId", work_}, {"chapterId", chapter_}});
  // The bound shows that the answer does not wait for the render.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(submitted["status"], "running") << submitted.dump();
  EXPECT_EQ(submitted["chapter_id"], chapter_);
  EXPECT_EQ(submitted["result_path"], nullptr);
  EXPECT_FALSE(submitted.contains("result_absolute_path"));

  ojson film = ended_film(chapter_);
  EXPECT_EQ(film["id"], submitted["id"]);
  ASSERT_EQ(film["status"], "done") << film.dump();
  const std::string result_path = film["result_path"];
  EXPECT_EQ(film["result_absolute_path"], (app.data_dir() / result_path).string());
  const MediaFacts facts = probe_media(film["result_absolute_path"].get<std::string>());
  ASSERT_FALSE(facts.streams.empty());
  EXPECT_EQ(facts.streams[0].codec_type, "video");
  // The sources are made with 720 and 1280, so a height of 1920 shows that the render scaled them
  // by 1.5.
  EXPECT_EQ(facts.streams[0].height, 1920);
  EXPECT_GT(facts.duration, 6.0);
  EXPECT_EQ(app.events->payloads("film://progress").back()["phase"], "done");
  // The work folder carries chapter and task id, as in film_work/1_t1, and must be gone once the
  // task is done.
  EXPECT_FALSE(fs::exists(app.data_dir() / "film_work" / fmt::format("{}_t{}", chapter_, film["id"].get<int>())));
}

TEST_F(ChapterFilmTool, ARenderThatCannotBeMadeEndsFailedAndAForeignChapterIsRefusedAtOnce) {
  add_shot("全景");  // no clip
  ojson submitted = data("generate_chapter_film", {{"projectId", work_}, {"chapterId", chapter_}});
  // A chapter without clips is still accepted; the reason appears later on the task.
  EXPECT_EQ(submitted["status"], "running") << submitted.dump();
  ojson film = ended_film(chapter_);
  EXPECT_EQ(film["status"], "failed");
  EXPECT_EQ(film["error"], "参数无效: 本章没有已出视频的分镜，无法合成成片（请先图生视频）");
  EXPECT_FALSE(film.contains("result_absolute_path"));

  const std::int64_t other = new_work("别的书");
  ojson refused = call_tool("generate_chapter_film", {{"projectId", other}, {"chapterId", chapter_}}).json();
  EXPECT_EQ(refused["ok"], false);
  // The one row is the failed film above: the refused call added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM film_task"), 1);
}

}  // namespace
}  // namespace quarnelle::testing
