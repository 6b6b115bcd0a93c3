// Clips made with Debian's ffmpeg: a still clip from the shot's picture, and
// a long video chained from several vendor segments (real clips served by the
// fake vendor), joined into one file.

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "commands/dispatch.h"
#include "database/open_database.h"
#include "database/sql_exec.h"
#include "media_fixture.h"
#include "services/media_tasks/media_tasks.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/media/still_and_long_clips.h"
#include "support/picture_fixtures.h"
#include "support/temp_dir.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

TEST(LongVideoPlan, SegmentCounts) {
  // The target is divided by 5 seconds, rounded up and held between 1 and 6. So 6 seconds need 2
  // segments, 12 need 3, 0 still gives 1, and 300 stops at 6 instead of reaching 60.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{0, 1}, {1, 1}, {5, 1}, {6, 2},
                                                                      {12, 3}, {30, 6}, {300, 6}};
  for (auto [target, count] : cases) EXPECT_EQ(long_video_segment_count(target), count) << target;
}

// These tests run the real `ffmpeg` found on the path, both to make the vendor's clip and to
// measure results. The vendor's video is a playable file because the code under test takes frames
// from it and joins it.
class ClipsWithFfmpeg : public MediaTest {
 protected:
  // A one-second test clip as the vendor's answer.
  std::string test_clip() const {
    const fs::path clip = dir_.path() / "segment.mp4";
    // One second per clip keeps the arithmetic simple: the joined length in seconds is about the
    // number of segments.
    auto made = run_ffmpeg("ffmpeg", {"-y", "-f", "lavfi", "-i", "testsrc=size=180x320:rate=10:duration=1", "-pix_fmt",
                                      "yuv420p", clip.string()});
    EXPECT_TRUE(made) << made.error().text;
    std::ifstream in(clip, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A failed probe becomes -1, which no expected length matches, so the comparison fails without
  // an exception.
  double duration_of(const std::string& relative) const {
    return probe_clip_duration("ffmpeg", app.data_dir() / relative).value_or(-1);
  }
  // Submissions are the POST requests. Polls and downloads are left out, so the size of the list
  // is the number of segments asked for.
  std::vector<ojson> submissions() const {
    std::vector<ojson> found;
    for (auto& request : vendor.requests())
      if (request.method == "POST") found.push_back(request.json());
    return found;
  }
  TempDir dir_{"clips"};
};

TEST_F(ClipsWithFfmpeg, AStillClipIsRenderedFromThePictureWithItsLengthClamped) {
  const auto shot = new_shot();
  // Half a second is below the lower limit, so the clip is made 2 seconds long, as the probe below
  // confirms.
  ojson task = ok("generate_shot_still_video", {{"shotId", shot}, {"duration", 0.5}});
  EXPECT_EQ(task["status"], "done");
  // The clip is rendered locally, so the row names no provider, and this fixture has not even
  // registered one.
  EXPECT_EQ(task["provider_id"], nullptr);
  const std::string path = task["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_videos/{}/{}/shot_{}_", work_, chapter_, shot))) << path;
  EXPECT_TRUE(path.ends_with("_still.mp4")) << path;
  EXPECT_NEAR(duration_of(path), 2.0, 0.1);
  auto geometry = probe_video_geometry("ffmpeg", app.data_dir() / path);
  ASSERT_TRUE(geometry);
  // The test picture does not set the frame size: the clip is always expected as an upright 1080
  // by 1920.
  EXPECT_EQ(geometry->width, 1080);
  EXPECT_EQ(geometry->height, 1920);
  // The caller learns of the result from the reply alone; a still clip sends no progress events.
  EXPECT_TRUE(app.events->payloads("media://task-progress").empty());

  const auto bare = new_shot(ojson::object(), false);
  expect_error(call("generate_shot_still_video", {{"shotId", bare}, {"duration", 3}}), "INVALID_INPUT",
               "参数无效: 请先给该分镜出图，再生成静图视频");
  const auto lost = new_shot();
  // The row keeps its image path while the file is gone. That has to give a different message from
  // a shot that never had a picture.
  fs::remove(app.data_dir() / text(fmt::format("SELECT image_path FROM storyboard_shot WHERE id = {}", lost)));
  expect_error(call("generate_shot_still_video", {{"shotId", lost}, {"duration", 3}}), "INVALID_INPUT",
               "参数无效: 分镜出图文件不存在");
  // The one row belongs to the first clip. Both refusals happen before a row is inserted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 1);
}

TEST_F(ClipsWithFfmpeg, ALongVideoChainsSegmentsFromTheirLastFramesAndJoinsThem) {
  video_provider();
  vendor.set_video(test_clip());
  const auto shot = new_shot();
  // Twelve seconds are planned as three segments of five.
  ojson task = ok("generate_shot_video_long", {{"shotId", shot}, {"targetSecs", 12}});
  EXPECT_EQ(task["status"], "done");
  // Several vendor tasks stand behind this one row, so it holds no single external id.
  EXPECT_EQ(task["external_task_id"], nullptr);
  const std::string path = task["result_path"].get<std::string>();
  // The vendor serves its one-second clip whatever duration was asked for, so three joined
  // segments last about 3 seconds and not 15. The tolerance leaves room for frame rounding at the
  // joins.
  EXPECT_NEAR(duration_of(path), 3.0, 0.3);
  auto sent = submissions();
  ASSERT_EQ(sent.size(), 3u);
  // In the request body the second content entry holds the picture from which the segment starts.
  const auto first_frame = [&](std::size_t i) { return sent[i]["content"][1]["image_url"]["url"].get<std::string>(); };
  // The prefix `data:image/png;base64,` is 22 characters long.
  EXPECT_EQ(first_frame(0).substr(0, 22), "data:image/png;base64,");
  EXPECT_NE(first_frame(1), first_frame(0));  // the first segment's last frame
  EXPECT_EQ(sent[2]["duration"], 5);
  std::vector<std::string> notes;
  // While a run is going on, the event's `error` field carries a progress note, so a listener must
  // look at `phase` before treating it as a failure.
  for (auto& payload : progress(shot))
    if (payload["phase"] == "running") notes.push_back(payload["error"].get<std::string>());
  EXPECT_EQ(notes, (std::vector<std::string>{"续写第 1/3 段", "续写第 2/3 段", "续写第 3/3 段"}));
  EXPECT_EQ(phases(shot).back(), "done");
  // The working folder itself stays, and the segments and frames of the run must be gone.
  // `is_empty` throws if the folder does not exist.
  EXPECT_TRUE(fs::is_empty(app.data_dir() / "video_long_work"));
}

TEST_F(ClipsWithFfmpeg, AFailingSegmentFailsTheRunAndLeavesNoWorkBehind) {
  video_provider();
  vendor.set_video(test_clip());
  const auto shot = new_shot();
  // The answer is bound to the second vendor task, so the first segment succeeds and the run
  // breaks off with one clip already fetched. That makes the check for leftover work meaningful.
  vendor.enqueue(ScriptedAnswer::json(200, {{"status", "failed"}, {"error", {{"message", "boom"}}}}).on_path("/ark-2"));
  auto reply = call("generate_shot_video_long", {{"shotId", shot}, {"targetSecs", 20}});
  expect_error(reply, "INTERNAL", "图生视频失败: boom");
  // The row, like the reply, must carry the vendor's own reason, so that the task list can still
  // explain the failure later.
  ojson row = tasks(shot)[0];
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["error"], "图生视频失败: boom");
  EXPECT_EQ(phases(shot).back(), "failed");
  EXPECT_TRUE(fs::is_empty(app.data_dir() / "video_long_work"));

  // Five seconds or less is one ordinary clip of 5 seconds.
  vendor.clear_requests();
  ojson single = ok("generate_shot_video_long", {{"shotId", shot}, {"targetSecs", 5}});
  EXPECT_EQ(single["status"], "done");
  EXPECT_EQ(submissions().at(0)["duration"], 5);
}

// A cancel of the shot or its chapter ends a long video at its next check,
// with the row "cancelled". Seen while a segment is polled, only the row says
// so (no event follows the segment's "running"); seen before a segment is
// asked for, the event "cancelled" goes with it.
TEST_F(ClipsWithFfmpeg, ACancelEndsALongVideoWithItsRowCancelled) {
  video_provider();
  vendor.set_video(test_clip());
  // With this many polls answered as still running, the segment cannot finish by itself during the
  // test, and only the cancel can end the run.
  vendor.set_video_running_polls(1000000);
  // Both ways of cancelling must leave the same traces: a cancelled row with its message and an
  // empty working folder.
  const auto check_row = [&](std::int64_t shot) {
    ojson row = tasks(shot)[0];
    EXPECT_EQ(row["status"], "cancelled");
    EXPECT_EQ(row["error"], "已取消");
    EXPECT_TRUE(fs::is_empty(app.data_dir() / "video_long_work"));
  };

  const auto polled = new_shot();
  CommandReply reply;
  // The command returns when the run ends, so it needs its own thread while the test sends the
  // cancel. `reply` is written there and must not be read before the join.
  std::thread run([&] { reply = call("generate_shot_video_long", {{"shotId", polled}, {"targetSecs", 12}}); });
  while (vendor.video_queries("ark-1") < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // By now the vendor has been polled at least once, so the cancel meets a run that is waiting for
  // a segment.
  ok("cancel_shot_video", {{"shotId", polled}});
  run.join();
  expect_error(reply, "CANCELLED", "已取消");
  check_row(polled);
  // The cancel is announced like any other, so the task list does not wait on a running clip.
  EXPECT_EQ(phases(polled), (std::vector<std::string>{"running", "cancelled"}));
  // Two of the three planned segments were never asked for.
  EXPECT_EQ(submissions().size(), 1u);

  vendor.clear_requests();
  // The chapter is cancelled before the next run begins, so that run meets the cancel at its first
  // check, before it has submitted anything.
  ok("cancel_chapter_videos", {{"chapterId", chapter_}});
  const auto waiting = new_shot();
  expect_error(call("generate_shot_video_long", {{"shotId", waiting}, {"targetSecs", 12}}), "CANCELLED", "已取消");
  check_row(waiting);
  // The one event is the cancel itself; no `running` comes before it, because no segment was
  // started.
  ASSERT_EQ(progress(waiting).size(), 1u);
  EXPECT_EQ(progress(waiting)[0], (ojson{{"taskId", tasks(waiting)[0]["id"]}, {"shotId", waiting}, {"kind", "video"},
                                         {"phase", "cancelled"}, {"resultPath", ""}, {"error", "已取消"}}));
  EXPECT_TRUE(submissions().empty());
}

// The program closes while a long video waits for its first segment; the
// next start finds the row as a run that never finished.
TEST(LongVideoShutDown, TheRowStaysPendingUntilTheNextStartFailsIt) {
  // The folder is declared first and so is destroyed last, after both programs that use it in
  // turn.
  TempDataDir dir;
  FakeVendor vendor;
  SetupOptions options;
  options.video_poll = VideoPollPacing{std::chrono::hours(1), 180};  // only the shut-down ends the wait
  // Held by pointer so that the test can close this program in the middle of the run with `reset`.
  auto first = std::make_unique<TestApp>(dir.path(), options);
  auto invoke = [&](std::string_view name, const ojson& args) {
    auto reply = first->invoke(name, args);
    EXPECT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
    return reply.value;
  };
  const auto work = invoke("create_project", {{"input", {{"title", "长片"}}}}).get<std::int64_t>();
  const auto chapter = invoke("create_chapter", {{"input", {{"project_id", work}, {"title", "一"}, {"content", ""}}}})
                           .get<std::int64_t>();
  const auto shot = invoke("create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}})
                        .get<std::int64_t>();
  invoke("create_provider", {{"input", {{"name", "v"}, {"endpoint", vendor.url("/api/v3")}, {"model", "m"},
                                        {"kind", "video"}, {"enabled", true}, {"api_key", "sk"}}}});
  const std::string picture = fmt::format("storyboard_images/{}/{}/shot_{}.png", work, chapter, shot);
  // An image-to-video run needs a real picture file, and the row must point to it. Both are set up
  // by hand here because this test does not use the media fixture.
  write_fixture_file(dir.path() / picture, encode_fixture(solid_picture(4, 4, {9, 9, 9}), PictureFormat::Png));
  ASSERT_TRUE(execute_locked(first->state().db, "UPDATE storyboard_shot SET image_path = ?2, status = 'done' WHERE id = ?1",
                             shot, picture));

  // The callback shares ownership of the answer, so there is still a place to write to when the
  // reply comes during shut-down.
  auto answer = std::make_shared<CommandReply>();
  CommandCall call;
  call.name = "generate_shot_video_long";
  call.args = {{"shotId", shot}, {"targetSecs", 12}};
  call.reply = [answer](CommandReply reply) { *answer = std::move(reply); };
  // The helper above waits for its reply, which would not come before the shut-down, so the
  // command is dispatched directly with a callback.
  dispatch_command(first->handle(), first->state(), std::move(call));
  // The limit turns a submission that never comes into a failed assertion instead of a test that
  // hangs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (vendor.request_count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(vendor.request_count(), 1u);  // the first segment was submitted
  // The sink is kept beyond the program's life, so that events sent during shut-down are recorded
  // too.
  const std::shared_ptr<RecordingEventSink> events = first->events;
  // Destroying the program has to end the hour-long wait and deliver the reply before it returns,
  // since the next line reads the answer without waiting.
  first.reset();

  EXPECT_EQ(answer->value["code"], "CANCELLED");
  const std::vector<ojson> sent = events->payloads("media://task-progress");
  ASSERT_EQ(sent.size(), 1u);  // no "failed" after the "running" of segment 1
  EXPECT_EQ(sent[0]["phase"], "running");
  const auto task_id = sent[0]["taskId"].get<std::int64_t>();
  {
    // The row as the closed program left it, before any start-up repair.
    auto connection = database::open_database(dir.path());
    ASSERT_TRUE(connection);
    auto left = load_media_task(*connection, task_id);
    // The load can fail, and it can find no row; both cases are checked before the row is used.
    ASSERT_TRUE(left && *left);
    // Closing the program is not a cancel by the user: the caller is told `CANCELLED`, but the row
    // stays pending with no error, which is how the next start recognises it.
    EXPECT_EQ((*left)->status, "pending");
    EXPECT_FALSE((*left)->error);
  }

  // The second program opens the same data folder, and its start-up work runs beside the test, so
  // the row's status is polled below.
  TestApp second(dir.path(), options);
  const auto restart_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto status_of = [&] { return (*second.state().db.with_lock(load_media_task, task_id))->status; };
  while (status_of() == "pending" && std::chrono::steady_clock::now() < restart_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto failed = *second.state().db.with_lock(load_media_task, task_id);
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(failed->error, "未提交成功，无法续跑");
  // The start-up repair changes the row without announcing it.
  EXPECT_EQ(second.events->count("media://task-progress"), 0u);
}

}  // namespace
}  // namespace quarnelle::testing
