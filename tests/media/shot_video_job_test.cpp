// Shot clips against the fake video vendor on loopback, with polls a
// millisecond apart: the command's detached job with its rows, events and
// file; refusals and vendor failures (no row left pending or running);
// the poll budget; cancelling; the chapter batch; resumption at start-up.

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "media_fixture.h"
#include "services/media/video_resume.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/unfinished_media_tasks.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ShotVideos : public MediaTest {};

TEST_F(ShotVideos, TheCommandAnswersTheRunningTaskAndThePollStoresTheClip) {
  const auto provider = video_provider();
  const auto shot = new_shot({{"shot_type", "近景"}, {"dialogue", "走吧"}});
  vendor.set_video("VIDEO-BYTES");
  vendor.set_video_running_polls(2);
  ojson task = ok("generate_shot_video", {{"shotId", shot}});
  EXPECT_EQ(task["status"], "running");
  EXPECT_EQ(task["external_task_id"], "ark-1");
  EXPECT_EQ(task["provider_id"], provider);
  wait_for_end(shot);

  ojson done = tasks(shot)[0];
  EXPECT_EQ(done["status"], "done");
  const std::string path = done["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_videos/{}/{}/shot_{}_", work_, chapter_, shot))) << path;
  EXPECT_TRUE(path.ends_with(".mp4"));
  EXPECT_EQ(read_file(app.data_dir() / path), "VIDEO-BYTES");
  EXPECT_EQ(phases(shot), (std::vector<std::string>{"submit", "running", "running", "running", "running", "done"}));
  EXPECT_EQ(progress(shot).back(), (ojson{{"taskId", task["id"]},
                                          {"shotId", shot},
                                          {"kind", "video"},
                                          {"phase", "done"},
                                          {"resultPath", path},
                                          {"error", ""}}));
  // The submission carried the shot's picture as the first frame and 4 s.
  auto submitted = vendor.requests().front().json();
  EXPECT_TRUE(submitted["content"][1]["image_url"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
  EXPECT_EQ(submitted["duration"], 4);
  EXPECT_EQ(vendor.video_queries("ark-1"), 3);
}

TEST_F(ShotVideos, OverridesReachTheVendor) {
  video_provider();
  const auto shot = new_shot();
  const auto next = new_shot();
  ok("generate_shot_video",
     {{"shotId", shot}, {"promptOverride", "  慢慢转身  "}, {"durationOverride", 7}, {"lastFrameShotId", next}});
  wait_for_end(shot);
  auto submitted = vendor.requests().front().json();
  EXPECT_EQ(submitted["content"][0]["text"], "慢慢转身 --rs 720p --rt 9:16 --dur 8");
  EXPECT_EQ(submitted["content"].size(), 3u);
  EXPECT_EQ(submitted["duration"], 8);
}

TEST_F(ShotVideos, ChecksBeforeAnyRowAndTheirMessages) {
  const auto bare = new_shot(ojson::object(), false);
  const auto pictured = new_shot();
  expect_error(call("generate_shot_video", {{"shotId", 9999}}), "NOT_FOUND", "未找到: 分镜 '9999' 不存在");
  expect_error(call("generate_shot_video", {{"shotId", bare}}), "INVALID_INPUT",
               "参数无效: 请先给该分镜出图，再生成视频（图作首帧）");
  auto missing = call("generate_shot_video", {{"shotId", pictured}});
  expect_error(missing, "PROVIDER_NOT_CONFIGURED", "尚未配置视频供应商，请在 设置 → 视频 添加并启用");
  EXPECT_EQ(missing.value["kind"], "video");
  new_provider("video", vendor.url("/api/v3"), "m", "");
  expect_error(call("generate_shot_video", {{"shotId", pictured}}), "PROVIDER_NOT_CONFIGURED",
               "视频供应商尚未配置 API Key，请在 设置 → 视频 填写");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  EXPECT_EQ(vendor.request_count(), 0u);
}

// No row is left pending or running once its job has ended in a failure.
TEST_F(ShotVideos, RefusalsAndVendorFailuresFailTheRowAndSayWhy) {
  video_provider();
  const auto refused = new_shot();
  vendor.enqueue(ScriptedAnswer::text(400, "InputImageSensitiveContentDetected").on_path("/tasks"));
  auto reply = call("generate_shot_video", {{"shotId", refused}});
  ASSERT_EQ(reply.kind, CommandReplyKind::error);
  EXPECT_EQ(reply.value["code"], "INTERNAL");
  ojson row = tasks(refused)[0];
  EXPECT_EQ(row["status"], "failed");
  EXPECT_TRUE(row["error"].get<std::string>().starts_with("首帧图被视频供应商判为「真人/敏感内容」而拒绝"))
      << row["error"];
  EXPECT_EQ(phases(refused), (std::vector<std::string>{"submit", "failed"}));
  EXPECT_EQ(progress(refused).back()["error"], row["error"]);

  const auto failing = new_shot();
  vendor.enqueue(ScriptedAnswer::json(200, {{"status", "failed"}, {"error", {{"message", "内容审核未通过"}}}})
                     .on_path("/tasks/ark-1"));
  ok("generate_shot_video", {{"shotId", failing}});
  wait_for_end(failing);
  row = tasks(failing)[0];
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(
      row["error"],
      "首帧或提示词被内容安全审核拦截。建议换构图规整、画风更风格化的首帧图，或改用其他视频供应商重试。原始错误：内容审核未通过");
  EXPECT_EQ(phases(failing).back(), "failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task WHERE status IN ('pending', 'running')"), 0);
}

TEST_F(ShotVideos, CancellingTheShotOrItsChapterStopsThePollBeforeTheNextQuestion) {
  video_provider();
  vendor.set_video_running_polls(1000000);
  for (const char* command : {"cancel_shot_video", "cancel_chapter_videos"}) {
    SCOPED_TRACE(command);
    const auto shot = new_shot();
    ok("generate_shot_video", {{"shotId", shot}});
    const std::string id = tasks(shot)[0]["external_task_id"].get<std::string>();
    while (vendor.video_queries(id) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::string_view(command) == "cancel_shot_video") {
      ok(command, {{"shotId", shot}});
    } else {
      ok(command, {{"chapterId", chapter_}});
    }
    wait_for_end(shot);
    const int seen = vendor.video_queries(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(vendor.video_queries(id), seen);
    ojson row = tasks(shot)[0];
    EXPECT_EQ(row["status"], "cancelled");
    EXPECT_EQ(row["error"], "已取消");
    EXPECT_EQ(progress(shot).back()["error"], "已取消");
  }
  // A fresh start of the chapter batch clears the chapter's flag again.
  ok("generate_chapter_videos", {{"chapterId", chapter_}, {"overwrite", true}});
}

TEST_F(ShotVideos, ThePreviewShowsWhatWouldBeSentWithoutSendingIt) {
  const auto first = new_shot({{"shot_type", "近景"}, {"dialogue", "一二三四五六七八九"}});
  const auto last = new_shot(ojson::object(), false);
  ojson preview = ok("preview_shot_video", {{"shotId", first}});
  EXPECT_EQ(preview["duration"], 4);
  EXPECT_EQ(preview["has_first_frame"], true);
  EXPECT_EQ(preview["supports_last_frame"], false);  // no video provider
  EXPECT_EQ(preview["next_shot_id"], last);
  EXPECT_EQ(preview["next_shot_has_image"], false);
  EXPECT_TRUE(preview["prompt"].get<std::string>().starts_with("近景镜头。"));
  video_provider();
  ojson at_end = ok("preview_shot_video", {{"shotId", last}});
  EXPECT_EQ(at_end["supports_last_frame"], true);
  EXPECT_EQ(at_end["next_shot_id"], nullptr);
  EXPECT_EQ(at_end["has_first_frame"], false);
  EXPECT_EQ(vendor.request_count(), 0u);
}

class ShortPollBudget : public MediaTest {
 protected:
  ShortPollBudget() : MediaTest(quick_video_polls(180)) {}
};

TEST_F(ShortPollBudget, AJobStillRunningAfter180PollsStaysRunningWithATimeoutEvent) {
  video_provider();
  vendor.set_video_running_polls(1000000);
  const auto shot = new_shot();
  ok("generate_shot_video", {{"shotId", shot}});
  wait_for_end(shot);
  auto seen = phases(shot);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "running"), 181);  // the answer's and one per poll
  EXPECT_EQ(seen.back(), "timeout");
  EXPECT_EQ(progress(shot).back()["error"], "生成耗时较长，任务仍在云端进行，可稍后在任务中心刷新或重试");
  EXPECT_EQ(vendor.video_queries("ark-1"), 180);
  EXPECT_EQ(tasks(shot)[0]["status"], "running");
}

// A download that fails ends the job: the row is failed, not left running.
TEST_F(ShortPollBudget, PollFailuresAreRetriedAndAFailedDownloadFailsTheRow) {
  video_provider();
  const auto shot = new_shot();
  for (int i = 0; i < 3; ++i) vendor.enqueue(ScriptedAnswer::text(502, "busy").on_path("/tasks/ark-1"));
  vendor.enqueue(ScriptedAnswer::text(404, "gone").on_path(".mp4"));
  ok("generate_shot_video", {{"shotId", shot}});
  while (vendor.video_queries("ark-1") < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Three failed polls, one "running" answer, then success and a 404 download.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bool downloaded = false;
    for (auto& request : vendor.requests()) downloaded = downloaded || request.path.ends_with(".mp4");
    if (downloaded) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  wait_for_end(shot);
  ojson row = tasks(shot)[0];
  EXPECT_EQ(row["status"], "failed");
  EXPECT_EQ(row["error"], "下载视频 HTTP 404");
  EXPECT_EQ(progress(shot).back()["phase"], "failed");
  EXPECT_EQ(progress(shot).back()["error"], "下载视频 HTTP 404");
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task WHERE status IN ('pending', 'running')"), 0);
}

class ChapterVideos : public MediaTest {};

TEST_F(ChapterVideos, ShotsRunInTurnSkippingImportedAndBusyOnesAndLinkingNextFrames) {
  video_provider();
  const auto first = new_shot();
  const auto imported = new_shot();
  const auto busy = new_shot();
  const auto last = new_shot();
  new_shot(ojson::object(), false);  // no picture: not a candidate
  auto import_row = insert_locked(app.state().db,
                                  "INSERT INTO media_task (shot_id, kind, status, result_path) VALUES (?1, 'video', "
                                  "'done', 'storyboard_videos/x.mp4')",
                                  imported);
  ASSERT_TRUE(import_row);
  ASSERT_TRUE(insert_locked(app.state().db,
                            "INSERT INTO media_task (shot_id, kind, status, external_task_id, provider_id) VALUES "
                            "(?1, 'video', 'running', 'elsewhere', 1)",
                            busy));
  ojson outcome = ok("generate_chapter_videos", {{"chapterId", chapter_}, {"linkNext", true}});
  EXPECT_EQ(outcome, (ojson{{"skipped_shot_ids", {imported}}}));
  EXPECT_EQ(tasks(first)[0]["status"], "done");
  EXPECT_EQ(tasks(last)[0]["status"], "done");
  EXPECT_EQ(tasks(busy).size(), 1u);
  // The first shot's next shot has a picture: two frames; the last has none.
  std::vector<ojson> submissions;
  for (auto& request : vendor.requests())
    if (request.method == "POST") submissions.push_back(request.json());
  ASSERT_EQ(submissions.size(), 2u);
  EXPECT_EQ(submissions[0]["content"].size(), 3u);
  EXPECT_EQ(submissions[1]["content"].size(), 2u);
  EXPECT_TRUE(tasks(first)[0]["result_path"].get<std::string>().ends_with(fmt::format("_{}.mp4", first)));

  ojson again = ok("generate_chapter_videos", {{"chapterId", chapter_}, {"overwrite", true}});
  EXPECT_EQ(again["skipped_shot_ids"], ojson::array());
  EXPECT_EQ(tasks(imported)[0]["status"], "done");
  EXPECT_NE(tasks(imported)[0]["provider_id"], nullptr);
}

TEST_F(ChapterVideos, NothingToRunAndOneFailingShotDoNotStopTheRest) {
  new_shot(ojson::object(), false);
  video_provider();
  expect_error(call("generate_chapter_videos", {{"chapterId", chapter_}}), "INVALID_INPUT",
               "参数无效: 本章没有已出图的分镜，无法生成视频（请先出图）");
  const auto failing = new_shot();
  const auto fine = new_shot();
  vendor.enqueue(ScriptedAnswer::text(500, "oops").on_path("/contents/generations/tasks"));
  ok("generate_chapter_videos", {{"chapterId", chapter_}});
  EXPECT_EQ(tasks(failing)[0]["status"], "failed");
  EXPECT_EQ(tasks(fine)[0]["status"], "done");
}

// Rows an earlier run left: set up once, seed, then start again on the same
// data directory.
TEST(VideoResumption, PendingRowsFailAndRunningRowsArePolledToTheirEnd) {
  TempDataDir dir;
  FakeVendor vendor;
  std::int64_t pending = 0, running = 0, orphan = 0, speech = 0, shot = 0, chapter = 0, work = 0;
  {
    TestApp first(dir.path(), quick_video_polls());
    auto invoke = [&](std::string_view name, const ojson& args) {
      auto reply = first.invoke(name, args);
      EXPECT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
      return reply.value;
    };
    work = invoke("create_project", {{"input", {{"title", "续跑"}}}}).get<std::int64_t>();
    chapter = invoke("create_chapter", {{"input", {{"project_id", work}, {"title", "一"}, {"content", ""}}}})
                  .get<std::int64_t>();
    shot = invoke("create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}})
               .get<std::int64_t>();
    auto provider = invoke("create_provider", {{"input",
                                                {{"name", "v"},
                                                 {"endpoint", vendor.url("/api/v3")},
                                                 {"model", "m"},
                                                 {"kind", "video"},
                                                 {"enabled", true},
                                                 {"api_key", "sk"}}}})
                        .get<std::int64_t>();
    auto& db = first.state().db;
    pending = *insert_locked(db, "INSERT INTO media_task (shot_id, kind, provider_id) VALUES (?1, 'video', ?2)", shot,
                             provider);
    running = *insert_locked(db,
                             "INSERT INTO media_task (shot_id, kind, provider_id, external_task_id, status) VALUES "
                             "(?1, 'video', ?2, 'ark-77', 'running')",
                             shot, provider);
    orphan = *insert_locked(db,
                            "INSERT INTO media_task (shot_id, kind, provider_id, external_task_id, status) VALUES "
                            "(?1, 'video', 999, 'gone', 'running')",
                            shot);
    speech = *insert_locked(db, "INSERT INTO media_task (shot_id, kind) VALUES (?1, 'tts')", shot);
  }
  TestApp second(dir.path(), quick_video_polls());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto status_of = [&](std::int64_t id) {
    auto found = second.state().db.with_lock(load_media_task, id);
    return found && *found ? (*found)->status : std::string("?");
  };
  while (status_of(running) != "done" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The "done" event follows the row's update.
  ASSERT_TRUE(second.events->wait_for("media://task-progress", 3));
  auto resumed = *second.state().db.with_lock(load_media_task, running);
  EXPECT_EQ(resumed->status, "done");
  EXPECT_EQ(resumed->result_path,
            fmt::format("storyboard_videos/{}/{}/shot_{}_resume{}.mp4", work, chapter, shot, running));
  EXPECT_TRUE(fs::exists(dir.path() / *resumed->result_path));
  auto failed = *second.state().db.with_lock(load_media_task, pending);
  EXPECT_EQ(failed->status, "failed");
  EXPECT_EQ(failed->error, "未提交成功，无法续跑");
  // No row is left without a job: a video no poll can take up again, and a
  // voice-over that ended with the program, are failed and say why.
  EXPECT_EQ((*second.state().db.with_lock(load_media_task, orphan))->error, kVideoNotResumableText);
  EXPECT_EQ((*second.state().db.with_lock(load_media_task, speech))->error, kSpeechEndedText);
  EXPECT_EQ(status_of(speech), "failed");
  // No "submit" for a resumed job, and none at all for the failed pending row.
  std::vector<std::string> seen;
  for (auto& payload : second.events->payloads("media://task-progress")) {
    EXPECT_EQ(payload["taskId"], running);
    seen.push_back(payload["phase"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"running", "running", "done"}));
}

// A job started in this run also has a "pending" row until its vendor answers;
// only the rows read before any command ran are leftovers.
TEST(VideoResumption, RowsAddedAfterTheListWasReadAreLeftAlone) {
  TempDataDir dir;
  TestApp app(dir.path(), quick_video_polls());
  auto invoke = [&](std::string_view name, const ojson& args) {
    auto reply = app.invoke(name, args);
    EXPECT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
    return reply.value;
  };
  auto work = invoke("create_project", {{"input", {{"title", "续跑"}}}}).get<std::int64_t>();
  auto chapter = invoke("create_chapter", {{"input", {{"project_id", work}, {"title", "一"}, {"content", ""}}}})
                     .get<std::int64_t>();
  auto shot = invoke("create_storyboard_shot", {{"input", {{"project_id", work}, {"chapter_id", chapter}}}})
                  .get<std::int64_t>();
  auto& db = app.state().db;
  auto left_over = *insert_locked(db, "INSERT INTO media_task (shot_id, kind) VALUES (?1, 'video')", shot);
  auto leftovers = db.with_lock(load_unfinished_media_tasks);
  ASSERT_TRUE(leftovers);
  auto started_now = *insert_locked(db, "INSERT INTO media_task (shot_id, kind) VALUES (?1, 'video')", shot);

  resume_unfinished_video_tasks(app.state(), *app.handle(), *leftovers);

  EXPECT_EQ((*db.with_lock(load_media_task, left_over))->status, "failed");
  auto fresh = *db.with_lock(load_media_task, started_now);
  EXPECT_EQ(fresh->status, "pending");
  EXPECT_FALSE(fresh->error);
}

}  // namespace
}  // namespace quarnelle::testing
