// Chapter films end to end with Debian's ffmpeg: shots whose clips, pictures
// and voice-overs the test makes with ffmpeg, joined into films that ffprobe
// then measures.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "database/settings_store.h"
#include "film/media_fixtures.h"
#include "services/film/chapter_film.h"
#include "services/film/film_assembly.h"
#include "services/film/render_slots.h"
#include "services/film/shot_sources.h"
#include "services/media_tasks/media_tasks.h"
#include "support/test_clips.h"
#include "support/work_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::ojson;

class ChapterFilm : public testing::WorkTest {
 protected:
  void SetUp() override {
    project = new_work("成片测试");
    chapter = new_chapter(project, "第一章");
  }

  std::int64_t add_shot(std::string_view shot_type, std::string_view dialogue = "", std::string_view narration = "") {
    const std::int64_t order = count("SELECT COUNT(*) FROM storyboard_shot");
    exec(
        fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, dialogue, "
                    "narration) VALUES ({}, {}, {}, {}, '{}', '{}', '{}')",
                    project, chapter, order + 1, order, shot_type, dialogue, narration));
    return count("SELECT MAX(id) FROM storyboard_shot");
  }

  // A finished media task of `kind` whose file is `rel`.
  void finish_task(std::int64_t shot, std::string_view kind, const std::string& rel) {
    auto task = insert_media_task(app.state(), shot, kind, std::nullopt);
    ASSERT_TRUE(task);
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  void give_clip(std::int64_t shot, int width = 720, int height = 1280, double seconds = 1.0) {
    const std::string rel = fmt::format("storyboard_videos/{}/clip_{}.mp4", project, shot);
    testing::make_test_clip(app.data_dir() / rel, width, height, seconds);
    finish_task(shot, "video", rel);
  }
  void give_voice(std::int64_t shot, double seconds) {
    const std::string rel = fmt::format("storyboard_audios/{}/voice_{}.wav", project, shot);
    testing::make_tone(app.data_dir() / rel, seconds);
    finish_task(shot, "tts", rel);
  }

  ojson film(const ojson& extra = ojson::object()) {
    ojson args = {{"projectId", project}, {"chapterId", chapter}};
    args.update(extra);
    return ok("generate_chapter_film", args);
  }
  void expect_fast_start(const ojson& task) {
    const auto boxes = testing::top_level_boxes(app.data_dir() / task["result_path"].get<std::string>());
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << fmt::format("{}", fmt::join(boxes, " "));
  }
  // The chapter's film tasks once none runs or waits for its turn any more.
  ojson settled_tasks(std::chrono::minutes limit = std::chrono::minutes(3)) {
    ojson tasks;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      tasks = ok("list_film_tasks", {{"chapterId", chapter}});
      const bool busy = std::any_of(tasks.begin(), tasks.end(), [](const ojson& t) {
        return t["status"] == "running" || t["status"] == "pending";
      });
      if (!busy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return tasks;
  }
  testing::MediaFacts facts_of(const ojson& task) {
    return testing::probe_media(app.data_dir() / task["result_path"].get<std::string>());
  }
  static const testing::StreamFacts& stream(const testing::MediaFacts& facts, std::string_view type) {
    for (const auto& s : facts.streams) {
      if (s.codec_type == type) return s;
    }
    throw std::runtime_error("no such stream");
  }

  std::int64_t project = 0;
  std::int64_t chapter = 0;
};

TEST(FilmPlan, TransitionPlansAndNames) {
  struct Case {
    std::vector<std::uint32_t> frames;
    double secs;
    std::uint32_t tf;
    std::vector<std::uint32_t> offsets;
    std::uint32_t total;
  };
  const std::vector<Case> cases = {
      {{105, 75}, 0.3, 9, {0, 96}, 171},
      {{105, 75}, 5.0, 60, {0, 45}, 120},
      {{2, 2}, 0.3, 1, {0, 1}, 3},
      {{1, 1}, 0.3, 1, {0, 0}, 1},
  };
  for (const auto& c : cases) {
    auto plan = transition_plan(c.frames, c.secs);
    EXPECT_EQ(plan.transition_frames, c.tf);
    EXPECT_EQ(plan.offsets, c.offsets);
    EXPECT_EQ(plan.total_frames, c.total);
  }
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{{"fade", "fade"},
                                                                         {" dissolve ", "fade"},
                                                                         {"叠化", "fade"},
                                                                         {"黑场", "fadeblack"},
                                                                         {"白场", "fadewhite"},
                                                                         {"滑动", "slideleft"},
                                                                         {"擦除", "wipeleft"},
                                                                         {"smoothleft", "smoothleft"}}) {
    EXPECT_EQ(canonical_transition_name(in), out) << in;
  }
  EXPECT_FALSE(canonical_transition_name("zoomin"));
  EXPECT_FALSE(canonical_transition_name(""));
  EXPECT_EQ(frames_for_secs(3.2), 96u);
  EXPECT_EQ(frames_secs_text(96), "3.200000");
  EXPECT_EQ(frames_for_secs(0.0), 1u);
  EXPECT_EQ(frames_for_secs(1.0 / 60), 1u);  // half a frame rounds away from zero
  EXPECT_TRUE(fit_mode_is_crop(" CROP "));
  EXPECT_FALSE(fit_mode_is_crop(std::nullopt));
  EXPECT_EQ(replace_extension("a/film_1.mp4", "bgm.mp4"), fs::path("a/film_1.bgm.mp4"));
  EXPECT_EQ(replace_extension("a/seg_0003.mp4", "still_src.mp4"), fs::path("a/seg_0003.still_src.mp4"));
}

TEST(RenderSlotCount, FollowsTheCoresAndTheMemory) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    unsigned cores;
    std::uint64_t memory;
    std::size_t limit;
  };
  const std::vector<Case> cases = {
      {16, 24 * kGiB, 4},                      // cores / 4
      {64, 24 * kGiB, 8},                      // one render per 3 GiB
      {64, 256 * kGiB, 16},                    // cores / 4 again
      {4, 16 * kGiB, 2},                       // never fewer than two for the cores
      {1, 16 * kGiB, 2},    {8, 4 * kGiB, 1},  // a small machine renders one at a time
      {8, 1 * kGiB, 1},                        // and never none
      {8, 6 * kGiB, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_limit_for(c.cores, c.memory), c.limit) << c.cores << " cores, " << c.memory / kGiB << " GiB";
  }
  EXPECT_GE(machine_render_limit(), 1u);
}

TEST(FilmPlan, FitChoices) {
  struct Case {
    std::optional<VideoGeometry> geometry;
    bool crop_setting;
    bool crop;
    bool fix;
  };
  const std::vector<Case> cases = {
      {VideoGeometry{1080, 1920, 1, 1}, false, true, false},  {VideoGeometry{720, 1280, 1, 1}, false, true, false},
      {VideoGeometry{1920, 1080, 1, 1}, false, false, false}, {VideoGeometry{1920, 1080, 1, 1}, true, true, false},
      {VideoGeometry{720, 1280, 4, 3}, false, false, true},   {std::nullopt, true, true, false},
  };
  for (const auto& c : cases) {
    auto fit = choose_fit(c.geometry, c.crop_setting);
    EXPECT_EQ(fit.crop, c.crop);
    EXPECT_EQ(fit.fix_pixels, c.fix);
  }
}

TEST_F(ChapterFilm, ShotsWithoutPicturesAreLeftOutAndLengthsFollowTheShotType) {
  add_shot("全景");
  add_shot("特写");
  const std::int64_t third = add_shot("全景");
  add_shot("特写");
  add_shot("中景");
  give_clip(third);

  auto task = film({{"transition", "fade"}});
  EXPECT_EQ(task["status"], "done");
  EXPECT_FALSE(task.contains("notice"));
  const auto& progress = app.events->payloads("film://progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].dump(), R"({"phase":"mux","current":0,"total":1})");
  EXPECT_EQ(progress[1].dump(), R"({"phase":"concat","current":1,"total":1})");
  EXPECT_EQ(progress[2].dump(), R"({"phase":"done","current":1,"total":1})");

  auto facts = facts_of(task);
  const auto& video = stream(facts, "video");
  EXPECT_EQ(video.width, 1080);
  EXPECT_EQ(video.height, 1920);
  EXPECT_EQ(video.codec_name, "h264");
  EXPECT_EQ(video.frames, 105);  // 全景 without voice-over: 3.5 s
  const auto& audio = stream(facts, "audio");
  EXPECT_EQ(audio.codec_name, "aac");
  EXPECT_EQ(audio.sample_rate, 44100);
  EXPECT_EQ(audio.channels, 2);
  // Tagged as what it holds, and written with its index first.
  EXPECT_EQ(video.colour, (std::vector<std::string>{"tv", "bt709", "bt709", "bt709"}));
  expect_fast_start(task);
  // The render's own folder is gone; its film carries its task.
  EXPECT_FALSE(fs::exists(app.data_dir() / "film_work" / fmt::format("{}_t{}", chapter, task["id"].get<int>())));
  EXPECT_TRUE(task["result_path"].get<std::string>().ends_with(fmt::format("_t{}.mp4", task["id"].get<int>())));
}

TEST_F(ChapterFilm, JoinsByConcatenationOrCrossFadeAndTimesVoiceOvers) {
  const std::int64_t wide = add_shot("全景");
  const std::int64_t close = add_shot("特写");
  give_clip(wide, 1920, 1080);        // landscape: blurred background
  give_clip(close, 1080, 1920, 0.5);  // shorter than its segment: the last frame holds

  // A cross-fade starts half a frame before its planned offset, so ffmpeg may
  // write one frame more than the plan's total.
  struct Case {
    ojson args;
    long long frames;
    long long slack;
  };
  const std::vector<Case> cases = {
      {{{"transition", "zoomin"}}, 180, 0},                           // unknown name: plain concatenation
      {ojson::object(), 171, 1},                                      // "fade" and 0.3 s by default
      {{{"transition", "dissolve"}, {"transitionSecs", 5}}, 120, 1},  // capped at 2 s
  };
  for (const auto& c : cases) {
    auto task = film(c.args);
    auto facts = facts_of(task);
    EXPECT_GE(stream(facts, "video").frames, c.frames) << c.args.dump();
    EXPECT_LE(stream(facts, "video").frames, c.frames + c.slack) << c.args.dump();
    EXPECT_NEAR(facts.duration, c.frames / 30.0, 0.1) << c.args.dump();
  }

  // A voice-over of 0.5 s makes a 1.6 s segment.
  give_voice(close, 0.5);
  auto task = film({{"transition", "none"}});
  EXPECT_EQ(stream(facts_of(task), "video").frames, 105 + 48);
}

TEST_F(ChapterFilm, SubtitlesMusicAndTheirNotices) {
  const std::int64_t a = add_shot("全景", "你好，世界");
  const std::int64_t b = add_shot("特写", "", "😀");
  give_clip(a);
  give_clip(b);
  ASSERT_TRUE(upsert_app_config(app.state().db, "film_subtitle_burn_novel", "on"));

  // Subtitles burned: no notice, and the work files are gone with the folder.
  auto burned = film({{"transition", "none"}});
  EXPECT_EQ(burned["status"], "done");
  EXPECT_FALSE(burned.contains("notice")) << burned.dump();

  // No shot with visible text: no subtitles, and the notice says so.
  exec("UPDATE storyboard_shot SET dialogue = '', narration = '🎉'");
  auto silent = film({{"transition", "none"}});
  EXPECT_EQ(silent["notice"], "本章已出视频的分镜都没有对白 / 旁白（或只有 emoji），未烧录字幕");
  // Notices are not stored.
  auto listed = ok("list_film_tasks", {{"chapterId", chapter}});
  EXPECT_FALSE(listed[0].contains("notice"));

  // The work's music is mixed under the sound: the film keeps its length.
  testing::make_tone(app.data_dir() / "project_bgm" / "music.mp3", 1.5);
  exec(fmt::format("UPDATE project SET bgm_path = 'project_bgm/music.mp3', bgm_volume = 0.5 WHERE id = {}", project));
  ASSERT_TRUE(upsert_app_config(app.state().db, "film_subtitle_burn_novel", "off"));
  auto mixed = film({{"transition", "none"}});
  EXPECT_FALSE(mixed.contains("notice"));
  auto facts = facts_of(mixed);
  EXPECT_EQ(stream(facts, "video").frames, 180);
  EXPECT_EQ(stream(facts, "video").colour, (std::vector<std::string>{"tv", "bt709", "bt709", "bt709"}));
  expect_fast_start(mixed);
  EXPECT_FALSE(
      fs::exists(app.data_dir() / fs::path(mixed["result_path"].get<std::string>()).replace_extension("bgm.mp4")));
}

TEST_F(ChapterFilm, FailuresAreRecordedAndExportsTakeTheNewestFinishedFilm) {
  expect_error(call("generate_chapter_film", {{"projectId", project}, {"chapterId", chapter}}), "INVALID_INPUT",
               "参数无效: 本章没有已出视频的分镜，无法合成成片（请先图生视频）");
  const std::int64_t shot = add_shot("中景");
  give_clip(shot);
  auto done = film();
  const fs::path dest = app.data_dir().parent_path() / "export.mp4";
  ok("export_chapter_film", {{"chapterId", chapter}, {"dest", dest.string()}});
  EXPECT_EQ(testing::read_file(dest), testing::read_file(app.data_dir() / done["result_path"].get<std::string>()));

  // A clip whose file vanished fails the render, naming the shot and what
  // to do, with ffmpeg's lines below; the older film is exported.
  fs::remove(app.data_dir() / fmt::format("storyboard_videos/{}/clip_{}.mp4", project, shot));
  auto failed = call("generate_chapter_film", {{"projectId", project}, {"chapterId", chapter}});
  ASSERT_EQ(failed.kind, CommandReplyKind::error);
  auto tasks = ok("list_film_tasks", {{"chapterId", chapter}});
  ASSERT_EQ(tasks.size(), 3u);  // the refused start made a failed task too
  EXPECT_EQ(tasks[0]["status"], "failed");
  EXPECT_TRUE(tasks[0]["error"].get<std::string>().starts_with(fmt::format(
      "镜头 1（分镜 id {}）的视频文件「clip_{}.mp4」不见了（可能已被删除或移走），请重新导入或重新生成这一镜的视频后再合成\n"
      "ffmpeg 处理失败:\n",
      shot, shot)))
      << tasks[0].dump();
  EXPECT_EQ(failed.value["message"], tasks[0]["error"]);
  EXPECT_TRUE(tasks[0]["result_path"].is_null());
  ok("export_chapter_film", {{"chapterId", chapter}, {"dest", dest.string()}});

  // The newest finished film's file deleted: no fall-back to older films.
  fs::remove(app.data_dir() / done["result_path"].get<std::string>());
  expect_error(call("export_chapter_film", {{"chapterId", chapter}, {"dest", dest.string()}}), "NOT_FOUND",
               "未找到: 成片文件不存在（可能已被清理），请重新生成");
}

// A clip damaged after its import (copied halfway, bytes scrambled) fails
// the film with the shot named and ffmpeg's last lines kept; the job ends
// with its failed event and leaves no half film behind.
TEST_F(ChapterFilm, ADamagedClipFailsTheFilmNamingTheShot) {
  const std::int64_t first = add_shot("中景");
  const std::int64_t second = add_shot("中景");
  give_clip(first);
  give_clip(second);
  const fs::path clip = app.data_dir() / fmt::format("storyboard_videos/{}/clip_{}.mp4", project, second);
  testing::write_file(clip, testing::scrambled(testing::first_half(testing::read_file(clip)), 40, 400));

  auto failed = call("generate_chapter_film", {{"projectId", project}, {"chapterId", chapter}});
  ASSERT_EQ(failed.kind, CommandReplyKind::error);
  const std::string message = failed.value["message"].get<std::string>();
  const std::string headline = fmt::format(
      "镜头 2（分镜 id {}）的视频「clip_{}.mp4」无法读取：读不出文件的格式信息，文件可能只拷贝了一半或已损坏，"
      "请重新导入或重新生成这一镜的视频后再合成\nffmpeg 处理失败:\n",
      second, second);
  EXPECT_TRUE(message.starts_with(headline)) << message;
  EXPECT_GT(message.size(), headline.size()) << "ffmpeg's own lines are kept";
  auto tasks = ok("list_film_tasks", {{"chapterId", chapter}});
  EXPECT_EQ(tasks[0]["status"], "failed");
  EXPECT_EQ(tasks[0]["error"], message);
  EXPECT_EQ(app.events->payloads("film://progress").back().dump(), R"({"phase":"failed","current":0,"total":0})");
  const fs::path films = app.data_dir() / fmt::format("storyboard_films/{}/{}", project, chapter);
  EXPECT_TRUE(!fs::exists(films) || fs::is_empty(films));
}

// Renders of one chapter started within one second each write their own
// film, and each film is whole.
TEST_F(ChapterFilm, TwoRendersWithinOneSecondGiveTwoWholeFilms) {
  const std::int64_t shot = add_shot("全景");
  give_clip(shot);
  const ChapterFilmRequest request{project, chapter, "20260101120000", "fade", 0.3};
  ASSERT_TRUE(submit_chapter_film(app.state(), *app.handle(), request));
  ASSERT_TRUE(submit_chapter_film(app.state(), *app.handle(), request));
  const ojson tasks = settled_tasks();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_NE(tasks[0]["result_path"], tasks[1]["result_path"]);
  for (const auto& task : tasks) {
    ASSERT_EQ(task["status"], "done") << task.dump();
    EXPECT_EQ(stream(facts_of(task), "video").frames, 105) << task.dump();
  }
}

// Twelve renders asked for at once take their turns: no more ffmpeg runs at
// once than there are slots (an ffmpeg that counts itself stands in for the
// real one), the renders that wait say so with their place, and every one
// ends with a whole film.
TEST_F(ChapterFilm, TwelveRendersAtOnceTakeTurnsAndAllEndDone) {
  constexpr std::size_t kSlots = 2;
  ASSERT_TRUE(app.handle()->manage(std::make_shared<RenderSlots>(kSlots)));
  const fs::path counts = app.data_dir().parent_path() / "ffmpeg-counts";
  fs::create_directories(counts);
  testing::write_file(counts / "now", "0\n");
  testing::write_file(counts / "peak", "0\n");
  const fs::path wrapper = app.data_dir() / "bin" / "ffmpeg";
  fs::create_directories(wrapper.parent_path());
  testing::write_file(wrapper, fmt::format(R"(#!/bin/sh
d='{}'
( flock 9; n=$(($(cat "$d/now") + 1)); echo $n > "$d/now"; [ $n -gt $(cat "$d/peak") ] && echo $n > "$d/peak" ) 9>"$d/lock"
ffmpeg "$@"; rc=$?
( flock 9; echo $(($(cat "$d/now") - 1)) > "$d/now" ) 9>"$d/lock"
exit $rc
)",
                                           counts.string()));
  ::chmod(wrapper.c_str(), 0755);
  const std::int64_t shot = add_shot("特写");
  give_clip(shot);

  std::size_t started = 0;
  for (int i = 0; i < 12; ++i) {
    auto task = submit_chapter_film(app.state(), *app.handle(),
                                    {project, chapter, fmt::format("2026010112{:04}", i), "fade", 0.3});
    ASSERT_TRUE(task) << display_app_error(task.error());
    if (task->status == "running") {
      ++started;
      EXPECT_FALSE(task->notice);
      continue;
    }
    ASSERT_EQ(task->status, "pending");
    ASSERT_TRUE(task->notice);
    EXPECT_TRUE(task->notice->starts_with("排队中（第 ")) << *task->notice;
    EXPECT_TRUE(task->notice->ends_with(" 位）：同时最多合成 2 个，轮到时自动开始")) << *task->notice;
  }
  EXPECT_GE(started, 1u);
  EXPECT_LE(started, kSlots);
  // A waiting task listed says where it stands.
  const ojson listed = ok("list_film_tasks", {{"chapterId", chapter}});
  const auto waiting =
      std::find_if(listed.begin(), listed.end(), [](const ojson& t) { return t["status"] == "pending"; });
  ASSERT_NE(waiting, listed.end()) << listed.dump();
  EXPECT_TRUE((*waiting)["notice"].get<std::string>().starts_with("排队中（第 ")) << waiting->dump();

  const ojson tasks = settled_tasks(std::chrono::minutes(5));
  ASSERT_EQ(tasks.size(), 12u);
  for (const auto& task : tasks) {
    ASSERT_EQ(task["status"], "done") << task.dump();
    EXPECT_FALSE(task.contains("notice")) << task.dump();
  }
  EXPECT_EQ(stream(facts_of(tasks[0]), "video").frames, 75);
  const int peak = std::stoi(testing::read_file(counts / "peak"));
  EXPECT_GE(peak, 1);
  EXPECT_LE(peak, static_cast<int>(kSlots)) << "more ffmpeg ran at once than there are slots";
  EXPECT_EQ(std::stoi(testing::read_file(counts / "now")), 0);
  const auto& progress = app.events->payloads("film://progress");
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](const ojson& p) { return p["phase"] == "queued"; }));
}

TEST_F(ChapterFilm, AVideoTaskThatHoldsAPictureBecomesAStillSegment) {
  const std::int64_t shot = add_shot("远景");
  const std::string rel = fmt::format("storyboard_videos/{}/still.png", project);
  testing::make_picture(app.data_dir() / rel, 640, 480);
  finish_task(shot, "video", rel);
  StoryboardShot record;
  record.id = shot;
  auto picture = resolve_shot_video(app.state(), app.data_dir(), record);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->kind, ShotPicture::Kind::Image);

  auto task = film();
  EXPECT_EQ(stream(facts_of(task), "video").frames, 105);

  // A broken picture stops the film with the shot named.
  // PNG's signature, then nothing a decoder can read.
  testing::write_file(app.data_dir() / rel.substr(0, rel.size() - 9) / "broken.png",
                      std::string("\x89PNG\r\n\x1a\n", 8) + "not a picture");
  finish_task(shot, "video", fmt::format("storyboard_videos/{}/broken.png", project));
  auto failed = call("generate_chapter_film", {{"projectId", project}, {"chapterId", chapter}});
  ASSERT_EQ(failed.kind, CommandReplyKind::error);
  EXPECT_NE(failed.value["message"].get<std::string>().find(
                fmt::format("镜头 1（分镜 id {}）的画面图片「broken.png」无法", shot)),
            std::string::npos)
      << failed.value.dump();
}

}  // namespace
}  // namespace quarnelle
