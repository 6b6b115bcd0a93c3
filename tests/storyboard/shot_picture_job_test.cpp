// Shot pictures made by the image vendor (a fake on loopback): single shots
// with their task rows, events, names, references and failures, cancelling a
// running generation, and chapter batches with their selection and progress.

#include <thread>

#include <fmt/format.h>

#include "services/storyboard/chapter_image_batch.h"
#include "services/storyboard/shot_image_generation.h"
#include "shared/time_format.h"
#include "storyboard_fixture.h"
#include "support/fake_vendor.h"
#include "support/picture_fixtures.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

// Replaces only the clock and leaves the other setup options at their defaults.
SetupOptions with_clock(std::shared_ptr<ManualClock> clock) {
  SetupOptions options;
  options.clock = std::move(clock);
  return options;
}

// Runs each generation against a fake vendor and a clock that the tests hold in their hands. No
// test here moves the clock, so file names that contain the time can be predicted exactly.
class ShotPictures : public StoryboardTest {
 protected:
  // The clock is made here and handed to the other constructor because the base class needs it
  // before any member of this class exists.
  ShotPictures() : ShotPictures(std::make_shared<ManualClock>()) {}
  // The base is built first and receives a copy of the pointer; only then is the parameter moved
  // into clock_. Both therefore share one clock.
  explicit ShotPictures(std::shared_ptr<ManualClock> clock)
      : StoryboardTest(with_clock(clock)), clock_(std::move(clock)) {}

  // While the clock stands still, each call gives the same text, so it can be worked out after a
  // generation as well as before it.
  std::string stamp() const { return format_local_time(clock_->wall_now(), LocalStampFormat::Compact); }
  std::string folder() const { return fmt::format("storyboard_images/{}/{}", work_, chapter_); }
  // Adds an image provider that points at the fake vendor and returns its id. The path selects the
  // vendor's protocol: the cancel tests use a dashscope path, where a picture is a task that is
  // polled until it ends.
  std::int64_t image_provider(std::string_view path = "/v1") const {
    return new_provider("image", vendor.url(path), "img-model", "sk-img");
  }
  // The vendor requests that carried a picture request (not downloads).
  std::vector<RecordedRequest> generation_requests() const {
    std::vector<RecordedRequest> found;
    for (auto& request : vendor.requests())
      if (request.method == "POST") found.push_back(request);
    return found;
  }
  ojson generate(ojson args) const { return ok("generate_shot_image", args); }
  // Newest task first, so after several runs this describes the latest one. Building the row as
  // JSON keeps null columns as null, which lets a test compare the whole object.
  ojson task_of(std::int64_t shot) const {
    auto rows = text(fmt::format("SELECT json_object('status', status, 'result_path', result_path, 'error', error, "
                                 "'provider_id', provider_id) FROM media_task WHERE shot_id = {} ORDER BY id DESC",
                                 shot));
    return ojson::parse(rows);
  }
  // Waits until the vendor has seen `count` requests (a generation is under way).
  void wait_for_requests(std::size_t count) const {
    while (vendor.request_count() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::shared_ptr<ManualClock> clock_;
  FakeVendor vendor;
};

TEST_F(ShotPictures, AGeneratedPictureBecomesTheCurrentCandidate) {
  std::int64_t provider = image_provider();
  // The vendor reports 99 although the shot asks for 42, so the checks can tell which of the two
  // is stored: the reported one.
  vendor.set_image_seed(99);
  std::int64_t s = new_shot({{"image_prompt", "雨夜街头"}, {"negative_prompt", "血腥"}});
  exec(fmt::format("UPDATE storyboard_shot SET seed = ' 42 ' WHERE id = {}", s));
  // Taken before the generation, so the test also proves that the preview shows the very prompt
  // that is sent and then kept with the candidate.
  const std::string expected_prompt = ok("preview_shot_image", {{"shotId", s}})["prompt"].get<std::string>();
  ojson answered = generate({{"shotId", s}});
  const std::string path = fmt::format("{}/shot_{}_{}.png", folder(), s, stamp());
  EXPECT_EQ(answered["image_path"], path);
  EXPECT_EQ(answered["status"], "done");
  EXPECT_EQ(answered["seed"], "99");
  EXPECT_TRUE(fs::exists(app.data_dir() / path));

  ojson sent = generation_requests().at(0).json();
  EXPECT_EQ(sent["model"], "img-model");
  EXPECT_EQ(sent["prompt"], expected_prompt);
  // The shot's own negative prompt comes last, after other text and a full-width comma, so only
  // the ending is compared.
  EXPECT_TRUE(sent["negative_prompt"].get<std::string>().ends_with("，血腥"));
  // The stored text " 42 " is trimmed and sent as a number.
  EXPECT_EQ(sent["seed"], 42);
  EXPECT_EQ(sent["image_size"], "720x1280");
  // Without reference pictures the field is left out altogether, not sent as an empty list.
  EXPECT_FALSE(sent.contains("image"));
  EXPECT_EQ(generation_requests().at(0).header("authorization"), "Bearer sk-img");

  ojson candidates = ok("list_shot_images", {{"shotId", s}});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0]["source"], "ai");
  EXPECT_EQ(candidates[0]["prompt_snapshot"], expected_prompt);
  EXPECT_EQ(candidates[0]["seed"], "99");
  EXPECT_EQ(candidates[0]["provider_id"], provider);
  EXPECT_EQ(task_of(s), (ojson{{"status", "done"}, {"result_path", path}, {"error", nullptr}, {"provider_id", provider}}));

  auto events = app.events->payloads("media://task-progress");
  // One event when the task is submitted and one when it ends. The second is compared whole and
  // must carry the same taskId as the first.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["phase"], "submit");
  EXPECT_EQ(events[1], (ojson{{"taskId", events[0]["taskId"]}, {"shotId", s}, {"kind", "image"}, {"phase", "done"},
                              {"resultPath", path}, {"error", ""}}));

  // The same second again: the second file name form.
  ojson again = generate({{"shotId", s}});
  // The clock has not moved, so the first name is already taken. Without the "_2" the new picture
  // would overwrite a file that the earlier candidate still refers to.
  EXPECT_EQ(again["image_path"], fmt::format("{}/shot_{}_{}_2.png", folder(), s, stamp()));
}

TEST_F(ShotPictures, OverrideSetCurrentAndSeedText) {
  image_provider();
  std::int64_t s = new_shot();
  // The seed text "7abc" is not a whole number, so it must not reach the vendor, yet it has to
  // survive on the shot unchanged.
  set_picture(s, folder() + "/kept.png", "done", "7abc");
  // The override replaces the shot's own prompt, which is empty here, and is trimmed before it is
  // sent. With setCurrent false the shot keeps both its picture and its seed.
  ojson kept = generate({{"shotId", s}, {"promptOverride", "  只要一只猫  "}, {"setCurrent", false}});
  EXPECT_EQ(kept["image_path"], folder() + "/kept.png");
  EXPECT_EQ(kept["seed"], "7abc");
  ojson sent = generation_requests().back().json();
  EXPECT_EQ(sent["prompt"], "只要一只猫");
  EXPECT_FALSE(sent.contains("seed"));
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {}", s)), 1);

  // A blank override counts as no prompt, and the shot has none of its own to use instead.
  expect_error(call("generate_shot_image", {{"shotId", s}, {"promptOverride", "   "}}), "INVALID_INPUT",
               "参数无效: 该分镜还没有出图提示词，请先生成/填写");
}

TEST_F(ShotPictures, ExtraReferencesAreCappedAndChecked) {
  image_provider();
  // Writes a real PNG, padded to 1500 bytes, and returns its relative path. The shade makes the
  // pictures differ and has to fit in one byte; the values used here end at 104.
  auto picture = [&](std::string relative, std::uint8_t shade) {
    write_fixture_file(app.data_dir() / relative,
                       padded(encode_fixture(solid_picture(16, 16, {shade, 0, 0}), PictureFormat::Png), 1500));
    return relative;
  };
  std::int64_t s = new_shot({{"image_prompt", "p"}});
  std::vector<std::int64_t> others;
  for (int i = 0; i < 4; ++i) {
    others.push_back(new_shot());
    set_picture(others.back(), picture(fmt::format("{}/o{}.png", folder(), i), 10 * i), "done");
  }
  // The list holds the shot itself, a repeated id, an unknown id and four usable shots. None of
  // the odd entries fails the run, and the four usable pictures are cut to 3.
  generate({{"shotId", s}, {"extraRefShotIds", {s, others[0], others[0], 9999, others[1], others[2], others[3]}}});
  EXPECT_EQ(generation_requests().back().json()["image"].size(), 3u);

  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(picture(fmt::format("imported_media/r{}.png", i), 100 + i));
  // The blank entry goes first, so that an implementation which turned it into a reference would
  // show it in refs[0].
  files.insert(files.begin(), "   ");
  generate({{"shotId", s}, {"extraRefImagePaths", files}});
  ojson refs = generation_requests().back().json()["image"];
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_TRUE(refs[0].get<std::string>().starts_with("data:image/png;base64,"));

  // Files sent to a vendor must pass the import check; a relative one stays
  // inside the data directory. Such a run writes no task row.
  const std::size_t before = vendor.request_count();
  // The name ends in .png but the bytes are no picture, so a check of the extension alone would
  // let it through.
  write_fixture_file(app.data_dir() / "imported_media/fake.png", std::string(2000, 'x'));
  expect_error(call("generate_shot_image", {{"shotId", s}, {"extraRefImagePaths", {"imported_media/fake.png"}}}),
               "INVALID_INPUT", "参数无效: 文件内容不是有效的 png / jpg / webp 图片");
  expect_error(call("generate_shot_image", {{"shotId", s}, {"extraRefImagePaths", {"../outside.png"}}}),
               "INVALID_INPUT", "参数无效: 媒体路径非法（不允许 .. 上跳）");
  std::string absolute = (app.data_dir() / "imported_media/r0.png").string();
  EXPECT_EQ(generate({{"shotId", s}, {"extraRefImagePaths", {absolute}}})["status"], "done");
  // The two refused runs sent nothing, and the run with the absolute path needed a single request.
  EXPECT_EQ(vendor.request_count(), before + 1);
  // Three rows for the three runs that reached the vendor: shot references, file references and
  // the absolute path.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM media_task WHERE shot_id = {}", s)), 3);
}

TEST_F(ShotPictures, RefusalsBeforeTheVendorIsAsked) {
  std::int64_t s = new_shot({{"image_prompt", "p"}});
  expect_error(call("generate_shot_image", {{"shotId", 777}}), "NOT_FOUND", "未找到: 分镜 '777' 不存在");
  CommandReply none = call("generate_shot_image", {{"shotId", s}});
  expect_error(none, "PROVIDER_NOT_CONFIGURED", "尚未配置生图供应商，请在 设置 → 生图 添加并启用");
  EXPECT_EQ(none.value["kind"], "image");

  // This provider has a key but only blanks as its endpoint, so the endpoint is the one thing that
  // can be refused.
  std::int64_t provider = new_provider("image", "  ", "m", "k");
  expect_error(call("generate_shot_image", {{"shotId", s}}), "PROVIDER_NOT_CONFIGURED",
               "生图供应商未配置端点，请在 设置 → 生图 补全");
  // The endpoint is filled in and the key removed, which brings the next call past the endpoint
  // check to the key check.
  exec(fmt::format("UPDATE api_provider SET endpoint = '{}', api_key_enc = NULL WHERE id = {}", vendor.url("/v1"),
                   provider));
  expect_error(call("generate_shot_image", {{"shotId", s}}), "PROVIDER_NOT_CONFIGURED",
               "生图供应商尚未配置 API Key，请在 设置 → 生图 填写");
  // None of the refusals may leave a task row or reach the vendor, so a setup error does not look
  // like a failed generation.
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST_F(ShotPictures, AVendorFailureMarksShotAndTask) {
  image_provider();
  std::int64_t s = new_shot({{"image_prompt", "p"}});
  vendor.enqueue(ScriptedAnswer::text(429, "slow down"));
  // The same text must appear in the reply, in the task row and in the final event, so it is
  // written once.
  const std::string text = "出图失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow down";
  expect_error(call("generate_shot_image", {{"shotId", s}}), "INTERNAL", text);
  EXPECT_EQ(shot(s)["status"], "failed");
  EXPECT_EQ(task_of(s)["status"], "failed");
  EXPECT_EQ(task_of(s)["error"], text);
  auto events = app.events->payloads("media://task-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["phase"], "failed");
  EXPECT_EQ(events[1]["error"], text);
}

TEST_F(ShotPictures, ACancelEndsARunningGeneration) {
  image_provider("/dashscope/api/v1");
  vendor.set_task_running_polls(1000000);
  std::int64_t s = new_shot({{"image_prompt", "p"}});
  set_picture(s, folder() + "/before.png", "done", "5");

  // A cancel before the run starts is forgotten by it.
  ok("cancel_shot_image", {{"shotId", s}});
  // With no running polls the task is finished at the first query, so this run can end although
  // the clock stands still.
  vendor.set_task_running_polls(0);
  EXPECT_EQ(generate({{"shotId", s}})["status"], "done");
  // The run above replaced the picture and the seed. They are put back so that the checks after
  // the cancel can see them survive.
  set_picture(s, folder() + "/before.png", "done", "5");
  vendor.set_task_running_polls(1000000);
  // Requests of the earlier run must go, or the wait below would be satisfied at once and the
  // cancel could come too early.
  vendor.clear_requests();
  app.events->clear();

  // The run waits between status queries on the manual clock, which never
  // moves: only the cancel can end it.
  CommandReply reply;
  // The call blocks until it is cancelled, so it needs a thread of its own. The reply is written
  // there and may be read only after join().
  std::thread run([&] { reply = call("generate_shot_image", {{"shotId", s}}); });
  // Two requests mean that the task was submitted and queried. A cancel sent before the run has
  // started would be forgotten, and join() would then wait without end.
  wait_for_requests(2);
  ok("cancel_shot_image", {{"shotId", s}});
  run.join();
  expect_error(reply, "CANCELLED", "已取消");
  EXPECT_EQ(task_of(s)["status"], "cancelled");
  EXPECT_EQ(task_of(s)["error"], "已取消");
  // A cancelled run leaves the shot as it was, with its earlier picture and seed.
  EXPECT_EQ(shot(s)["image_path"], folder() + "/before.png");
  EXPECT_EQ(shot(s)["seed"], "5");
  auto events = app.events->payloads("media://task-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["phase"], "cancelled");
  EXPECT_EQ(events[1]["error"], "已取消");
}

TEST(ShotSeeds, ReadAsBaseTenIntegers) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> seed;
  };
  // Blanks around the number and one sign are accepted. "+-3" guards against dropping the plus and
  // then reading "-3". INT64_MAX is the last value that fits; one more gives no seed instead of a
  // clamped one.
  const std::vector<Case> cases = {
      {" 42 ", 42},   {"+5", 5},         {"-3", -3},           {"+-3", std::nullopt}, {"4.0", std::nullopt},
      {"", std::nullopt}, {std::nullopt, std::nullopt}, {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_shot_seed(c.text), c.seed) << c.text.value_or("(none)");
}

class ChapterBatch : public ShotPictures {
 protected:
  // The batch reports on a channel of its own, separate from the task events of the single shots.
  std::vector<ojson> progress() const { return app.events->payloads("storyboard://image-progress"); }
};

TEST_F(ChapterBatch, TakesEligibleShotsAndSkipsOtherPictures) {
  image_provider();
  std::int64_t plain = new_shot({{"image_prompt", "a"}});
  // The blanks around the kind are ignored, so this is live footage and is left out in spite of
  // its prompt.
  std::int64_t footage = new_shot({{"image_prompt", "b"}, {"visual_kind", " 实拍 "}});
  new_shot({{"image_prompt", "   "}});
  // The kind only begins like the footage one. It is compared as a whole, so this shot is still
  // drawn.
  std::int64_t near_footage = new_shot({{"image_prompt", "c"}, {"visual_kind", "实拍花絮"}});
  std::int64_t imported = new_shot({{"image_prompt", "d"}});
  set_picture(imported, folder() + "/mine.png", "done");
  // The import row for the current path is what protects this picture from being replaced.
  add_candidate(imported, folder() + "/mine.png", "import");
  // It has a picture but no candidate row. Such a picture counts as made by AI and is drawn again.
  std::int64_t earlier_ai = new_shot({{"image_prompt", "e"}});
  set_picture(earlier_ai, folder() + "/old.png", "done");

  ojson outcome = ok("generate_chapter_images", {{"chapterId", chapter_}});
  // Only the protected shot is reported as skipped. The footage shot and the one with a blank
  // prompt were never eligible and are not named.
  EXPECT_EQ(outcome["skipped_shot_ids"], ojson::array({imported}));
  EXPECT_EQ(outcome["shots"].size(), 6u);
  auto events = progress();
  ASSERT_EQ(events.size(), 6u);
  const std::vector<std::int64_t> todo = {plain, near_footage, earlier_ai};
  // Each shot gives a start event at 2 * i and a done event at 2 * i + 1. The index in the event
  // counts from 1, while the number at the end of the file name counts from 0.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[2 * i], (ojson{{"shotId", todo[i]}, {"index", i + 1}, {"total", 3}, {"phase", "start"}, {"ok", true},
                                    {"error", ""}}));
    EXPECT_EQ(events[2 * i + 1]["phase"], "done");
    EXPECT_EQ(events[2 * i + 1]["ok"], true);
    EXPECT_EQ(shot(todo[i])["image_path"], fmt::format("{}/shot_{}_{}_{}.png", folder(), todo[i], stamp(), i));
  }
  EXPECT_TRUE(shot(footage)["image_path"].is_null());
  EXPECT_EQ(shot(imported)["image_path"], folder() + "/mine.png");

  app.events->clear();
  ojson overwrite = ok("generate_chapter_images", {{"chapterId", chapter_}, {"overwrite", true}});
  EXPECT_EQ(overwrite["skipped_shot_ids"], ojson::array());
  // The imported shot joins the three others, so 4 shots with 2 events each make 8.
  EXPECT_EQ(progress().size(), 8u);
  EXPECT_NE(shot(imported)["image_path"], folder() + "/mine.png");
}

TEST_F(ChapterBatch, NothingToDoAndFailuresPerShot) {
  new_shot({{"image_prompt", "a"}, {"visual_kind", "录屏"}});
  expect_error(call("generate_chapter_images", {{"chapterId", chapter_}}), "INVALID_INPUT",
               "参数无效: 本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）");
  EXPECT_TRUE(progress().empty());

  // Without a vendor every shot would fail alike: the batch says so before
  // it starts.
  std::int64_t first = new_shot({{"image_prompt", "x"}});
  std::int64_t second = new_shot({{"image_prompt", "y"}});
  expect_error(call("generate_chapter_images", {{"chapterId", chapter_}}), "PROVIDER_NOT_CONFIGURED",
               "尚未配置生图供应商，请在 设置 → 生图 添加并启用");
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);

  // A failing shot is followed by the next one.
  image_provider();
  // Only the next request gets this answer, so the first shot fails and the second one succeeds.
  vendor.enqueue(ScriptedAnswer::text(500, "boom"));
  // The command itself succeeds although one shot fails; the failure is told in that shot's
  // closing event.
  ok("generate_chapter_images", {{"chapterId", chapter_}});
  auto events = progress();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0]["shotId"], first);
  EXPECT_EQ(events[1]["error"], "出图 HTTP 500: boom");
  EXPECT_EQ(events[2]["shotId"], second);
  EXPECT_EQ(events[3]["ok"], true);

  // Every eligible shot skipped: no event, no picture.
  std::int64_t other = new_chapter(work_, "第二章");
  std::int64_t mine = new_shot({{"chapter_id", other}, {"image_prompt", "z"}});
  // folder() still names the first chapter, which does no harm: the skip rests on the import row
  // having the same path as the shot, and no file is written.
  set_picture(mine, folder() + "/m.png", "done");
  add_candidate(mine, folder() + "/m.png", "import");
  app.events->clear();
  // This shot is eligible but protected, so the answer is a success with an empty run, not the
  // error for a chapter that has nothing to draw.
  ojson skipped = ok("generate_chapter_images", {{"chapterId", other}});
  EXPECT_EQ(skipped["skipped_shot_ids"], ojson::array({mine}));
  EXPECT_TRUE(progress().empty());
}

TEST_F(ChapterBatch, CancelBeforeAndDuringAShot) {
  image_provider("/dashscope");
  std::int64_t a = new_shot({{"image_prompt", "a"}});
  std::int64_t b = new_shot({{"image_prompt", "b"}});

  // The service with a flag that is already set does nothing.
  CancelFlag set = std::make_shared<std::atomic<bool>>(true);
  // The flag is passed straight to the service, because a cancel command sent before a batch is
  // forgotten and could not produce this state.
  auto untouched = generate_chapter_images(app.state(), *app.handle(), "20240101000000", chapter_, set, false);
  ASSERT_TRUE(untouched);
  EXPECT_TRUE(progress().empty());
  EXPECT_EQ(vendor.request_count(), 0u);

  // Cancelled while the first shot's task runs: no "done" for it, nothing after.
  vendor.set_task_running_polls(1000000);
  ok("cancel_chapter_images", {{"chapterId", chapter_}});  // no batch yet: forgotten by the next one
  CommandReply reply;
  std::thread run([&] { reply = call("generate_chapter_images", {{"chapterId", chapter_}}); });
  // Waits until the first shot's task is under way, so that the cancel below meets a running
  // batch.
  wait_for_requests(2);
  ok("cancel_chapter_images", {{"chapterId", chapter_}});
  run.join();
  // A cancelled batch still answers with success and the chapter's shots, whereas a cancelled
  // single generation answers CANCELLED.
  ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
  EXPECT_EQ(reply.value["shots"].size(), 2u);
  auto events = progress();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["shotId"], a);
  EXPECT_EQ(events[0]["phase"], "start");
  EXPECT_EQ(task_of(a)["status"], "cancelled");
  // The second shot was never begun, so it must have no task row at all, not even a cancelled one.
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM media_task WHERE shot_id = {}", b)), 0);
}

}  // namespace
}  // namespace quarnelle::testing
