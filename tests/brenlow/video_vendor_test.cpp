// The image-to-video adapter against the fake vendor on loopback: which
// protocol a provider gets, the request bytes of each protocol, the answers
// and refusals of submission and polling, and the first-frame shrinking of
// the relay path.

#include <gtest/gtest.h>

#include "brenlow/media/video/frame_shrink.h"
#include "brenlow/media/video/video_vendor.h"
#include "brenlow/media/video/video_wire.h"
#include "shared/base64.h"
#include "shared/image/picture_codec.h"
#include "support/fake_vendor.h"
#include "support/picture_fixtures.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// The extra config that selects the relay protocol when the URL holds none of the known host
// words.
constexpr std::string_view kRelay = R"({"video_api":"newapi"})";

// A base URL whose path carries the host word that picks the protocol.
struct VendorPath {
  VideoVendor vendor;
  std::string base_path;
  std::string extra;
};

// The order is part of the contract: the submission and polling tests pair their own tables with
// this one by position, and others use fixed indexes from 0 (Ark) to 5 (NewApi). The host words
// sit in the path because the fake vendor has a single loopback address for all protocols.
const std::vector<VendorPath> kVendorPaths = {
    {VideoVendor::Ark, "/api/v3", ""},
    {VideoVendor::MiniMax, "/minimaxi/v1", ""},
    {VideoVendor::DashScope, "/dashscope/api/v1", ""},
    {VideoVendor::Zhipu, "/bigmodel/api/paas/v4", ""},
    {VideoVendor::SiliconFlow, "/siliconflow/v1", ""},
    {VideoVendor::NewApi, "/relay/v1", std::string(kRelay)},
};

// The key given here is the one the authorization checks expect and the one that the masking row
// of the refusal table looks for.
MediaVendorAdapter adapter_for(const FakeVendor& vendor, const VendorPath& path, std::string model = "vm-1") {
  return select_video_vendor(VendorEndpoint{vendor.url(path.base_path), std::move(model), "sk-video"}, path.extra);
}

// The spaces around the prompt are deliberate: they show which protocols trim it. Resolution and
// ratio stay at their defaults, which appear as 720p and 9:16 in the expected bodies.
VideoRequest sample_request() {
  VideoRequest request = default_video_request();
  request.prompt = "  人物转身  ";
  request.first_frame = "data:image/png;base64,AAAA";
  request.last_frame = "data:image/png;base64,BBBB";
  request.duration_secs = 6;
  return request;
}

TEST(VideoVendorChoice, HostWordsWinOverTheRelayFlagAndLastFramesFollowTheirOwnRule) {
  struct Case {
    std::string url;
    std::string extra;
    VideoVendor vendor;
    bool last_frame;
  };
  // Host words match in any letter case and beat the relay flag. The flag itself must be exactly
  // the string "newapi" in a JSON object: "NewAPI", a number, an array or broken JSON all fall
  // back to Ark. Last-frame support is not simply a property of the protocol: the bigmodel host
  // has it, while the zhipu host gets the same protocol without it.
  const std::vector<Case> cases = {
      {"https://ark.cn-beijing.volces.com/api/v3", "", VideoVendor::Ark, true},
      {"https://api.MiniMaxi.com/v1", std::string(kRelay), VideoVendor::MiniMax, false},
      {"https://dashscope.aliyuncs.com/api/v1", "", VideoVendor::DashScope, false},
      {"https://open.BIGMODEL.cn/api/paas/v4//", "", VideoVendor::Zhipu, true},
      {"https://zhipu.example/v4", std::string(kRelay), VideoVendor::Zhipu, false},
      {"https://api.siliconflow.cn/v1", "", VideoVendor::SiliconFlow, false},
      {"https://relay.example/v1", std::string(kRelay), VideoVendor::NewApi, false},
      {"https://relay.example/v1", R"({"video_api":"newapi","other":1})", VideoVendor::NewApi, false},
      {"https://relay.example/v1", R"({"video_api":"NewAPI"})", VideoVendor::Ark, true},
      {"https://relay.example/v1", R"({"video_api":7})", VideoVendor::Ark, true},
      {"https://relay.example/v1", R"(["video_api","newapi"])", VideoVendor::Ark, true},
      {"https://relay.example/v1", "not json", VideoVendor::Ark, true},
      {"https://relay.example/v1", "{}", VideoVendor::Ark, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.extra);
    EXPECT_EQ(select_video_vendor(VendorEndpoint{c.url, "m", "k"}, c.extra).vendor, c.vendor);
    EXPECT_EQ(video_supports_last_frame(c.url, c.extra), c.last_frame);
  }
}

TEST(VideoVendorUrls, PathsAreAppendedOnceAndTrailingSlashesDropped) {
  EXPECT_EQ(ark_tasks_url("https://a/api/v3//"), "https://a/api/v3/contents/generations/tasks");
  // The slashes have to go before the check for an existing tasks path; with "tasks//" still in
  // place the ending would not match and the path would be added twice.
  EXPECT_EQ(ark_tasks_url("https://a/api/v3/contents/generations/tasks//"), "https://a/api/v3/contents/generations/tasks");
  EXPECT_EQ(newapi_video_url("https://r/v1/"), "https://r/v1/video/generations");
  EXPECT_EQ(newapi_video_url("https://r/v1/video/generations"), "https://r/v1/video/generations");
}

TEST(VideoVendorWire, RelayFrameSizesAndSiliconFlowSizes) {
  struct Case {
    std::string resolution, ratio;
    std::uint32_t width, height;
  };
  // The height for 480P is 480 * 16 / 9 = 853.3, cut to 853. The unknown resolution 4k is treated
  // as 720, and the unknown ratio 4:3 as portrait. Letter case in the resolution and spaces around
  // the ratio do not matter here.
  for (const auto& c : std::vector<Case>{{"1080p", "16:9", 1920, 1080},
                                         {"480P", "9:16", 480, 853},
                                         {"4k", "1:1", 720, 720},
                                         {"720p", "4:3", 720, 1280},
                                         {"720p", " 16:9 ", 1280, 720}}) {
    SCOPED_TRACE(c.resolution + " " + c.ratio);
    EXPECT_EQ(newapi_frame_size(c.resolution, c.ratio), std::make_pair(c.width, c.height));
  }
  EXPECT_EQ(siliconflow_image_size("16:9"), "1280x720");
  EXPECT_EQ(siliconflow_image_size("1:1"), "960x960");
  // Unlike the relay size above, this lookup does not trim: the leading space makes the ratio
  // unknown, and the result is the portrait size.
  EXPECT_EQ(siliconflow_image_size(" 16:9"), "720x1280");
}

// Exact bytes of every protocol's submission: path, headers and body with its
// key order.
TEST(VideoSubmission, EachProtocolSendsItsOwnRequest) {
  struct Case {
    VideoVendor vendor;
    std::string path;
    std::string body;
    std::string task_id;
  };
  // Ark trims the prompt and appends resolution, ratio and duration as flags, then repeats all
  // three as fields; the others send the prompt with its spaces. Ark, MiniMax and Zhipu carry both
  // frames, while the other three send the first one only. DashScope writes the resolution in
  // capitals, and SiliconFlow and the relay turn 9:16 into 720 by 1280. MiniMax gets the last
  // frame although video_supports_last_frame answers false for it, so submission does not consult
  // that function.
  const std::vector<Case> cases = {
      {VideoVendor::Ark, "/api/v3/contents/generations/tasks",
       R"({"model":"vm-1","content":[{"type":"text","text":"人物转身 --rs 720p --rt 9:16 --dur 6"},)"
       R"({"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"},"role":"first_frame"},)"
       R"({"type":"image_url","image_url":{"url":"data:image/png;base64,BBBB"},"role":"last_frame"}],)"
       R"("ratio":"9:16","resolution":"720p","duration":6})",
       "ark-1"},
      {VideoVendor::MiniMax, "/minimaxi/v1/video_generation",
       R"({"model":"vm-1","prompt":"  人物转身  ","first_frame_image":"data:image/png;base64,AAAA",)"
       R"("last_frame_image":"data:image/png;base64,BBBB"})",
       "mm-1"},
      {VideoVendor::DashScope, "/dashscope/api/v1/services/aigc/video-generation/video-synthesis",
       R"({"model":"vm-1","input":{"media":[{"type":"image","url":"data:image/png;base64,AAAA"}],)"
       R"("prompt":"  人物转身  "},"parameters":{"duration":6,"resolution":"720P"}})",
       "dsv-1"},
      {VideoVendor::Zhipu, "/bigmodel/api/paas/v4/videos/generations",
       R"({"model":"vm-1","prompt":"  人物转身  ","image_url":["data:image/png;base64,AAAA",)"
       R"("data:image/png;base64,BBBB"]})",
       "zp-1"},
      {VideoVendor::SiliconFlow, "/siliconflow/v1/video/submit",
       R"({"model":"vm-1","prompt":"  人物转身  ","image_size":"720x1280","image":"data:image/png;base64,AAAA"})",
       "sf-1"},
      {VideoVendor::NewApi, "/relay/v1/video/generations",
       R"({"model":"vm-1","prompt":"  人物转身  ","duration":6,"width":720,"height":1280,)"
       R"("image":"data:image/png;base64,AAAA"})",
       "na-1"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The case and the vendor path are matched by index alone, so both tables must list the
    // protocols in the same order.
    const Case& c = cases[i];
    SCOPED_TRACE(c.path);
    FakeVendor vendor;
    auto id = submit_video_task(adapter_for(vendor, kVendorPaths[i]), sample_request());
    ASSERT_TRUE(id) << id.error().text;
    EXPECT_EQ(*id, c.task_id);
    auto sent = vendor.last_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, c.path);
    // A plain string comparison, not a JSON one, so key order, spacing and the unescaped Chinese
    // text all count.
    EXPECT_EQ(sent.body, c.body);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-video");
    // The header marks an asynchronous job and belongs to the DashScope submission only.
    EXPECT_EQ(sent.header("x-dashscope-async").has_value(), c.vendor == VideoVendor::DashScope);
    // Looks for the media type inside the value, so a parameter such as a charset may follow it.
    EXPECT_NE(sent.header("content-type").value_or("").find("application/json"), std::string::npos);
  }
}

TEST(VideoSubmission, BlankLastFramesAndEmptyRelayPicturesAreLeftOut) {
  FakeVendor vendor;
  VideoRequest request = sample_request();
  // A last frame of nothing but spaces counts as absent.
  request.last_frame = "   ";
  ASSERT_TRUE(submit_video_task(adapter_for(vendor, kVendorPaths[0]), request));
  // The two entries left are the prompt text and the first frame.
  EXPECT_EQ(vendor.last_request().json()["content"].size(), 2u);
  ASSERT_TRUE(submit_video_task(adapter_for(vendor, kVendorPaths[3]), request));
  // With a single frame Zhipu gets a plain string; the array form seen in the submission table
  // appears only when there are two.
  EXPECT_EQ(vendor.last_request().json()["image_url"], "data:image/png;base64,AAAA");
  // The spaces in last_frame are still set at this point, so the relay request has no usable
  // picture at all and its image key disappears instead of being sent empty.
  request.first_frame.clear();
  ASSERT_TRUE(submit_video_task(adapter_for(vendor, kVendorPaths[5]), request));
  EXPECT_EQ(vendor.last_request().json_keys(), (std::vector<std::string>{"model", "prompt", "duration", "width", "height"}));
}

TEST(VideoSubmission, AnswersAndRefusalsBecomeTheirTexts) {
  struct Case {
    std::size_t vendor;  // index into kVendorPaths
    ScriptedAnswer answer;
    // For refusals this is only the beginning of the error text, so parser messages and quoted
    // responses that follow it need not be spelled out.
    std::string expected;  // the task id, or the error text
    bool ok;
  };
  const std::string long_body(10000, 'x');
  // An id that is empty or null counts as missing, while one of the wrong type, or a key given
  // twice, is a parse failure. Long bodies are cut to 300 characters. The relay prefers id over
  // task_id. Its refusals are sorted by status and by body: a 400 that mentions quota becomes the
  // balance message, one that reports an upstream status 400 blames the picture, and any other
  // gets the general text. A 401 is explained only if the body speaks of the balance; otherwise
  // the plain HTTP form is used, as for 500 and 502.
  const std::vector<Case> cases = {
      {0, ScriptedAnswer::json(200, Json{{"id", ""}}), "任务创建响应未返回 task id", false},
      {0, ScriptedAnswer::json(200, Json{{"id", 5}}), "解析任务创建响应失败: ", false},
      {0, ScriptedAnswer::text(200, R"({"id":"a","id":"b"})", "application/json"), "解析任务创建响应失败: ", false},
      {0, ScriptedAnswer::text(500, long_body), "图生视频提交 HTTP 500: " + std::string(300, 'x') + "…", false},
      {1, ScriptedAnswer::json(200, Json{{"base_resp", {{"status_code", 1}}}}), "任务创建响应未返回 task_id", false},
      {2, ScriptedAnswer::json(200, Json{{"message", "Arrearage"}}), "任务创建响应未返回 task_id: Arrearage", false},
      {2, ScriptedAnswer::json(200, Json{{"output", nullptr}}), "任务创建响应未返回 task_id", false},
      {3, ScriptedAnswer::json(200, Json::object()), "任务创建响应未返回 id", false},
      {4, ScriptedAnswer::json(200, Json{{"requestId", nullptr}}), "任务创建响应未返回 requestId", false},
      {5, ScriptedAnswer::json(200, Json{{"task_id", "t-9"}}), "t-9", true},
      {5, ScriptedAnswer::json(200, Json{{"id", "i-1"}, {"task_id", "t-9"}}), "i-1", true},
      {5, ScriptedAnswer::text(400, R"({"error":"Insufficient quota","code":"fail_to_fetch_task"})"),
       "图生视频提交失败（HTTP 400）：供应商余额不足，请充值后重试。原始响应：", false},
      {5, ScriptedAnswer::text(400, "upstream returned status 400"),
       "图生视频提交失败（HTTP 400）：该图被视频供应商拒绝", false},
      {5, ScriptedAnswer::text(400, "bad"), "图生视频提交失败（HTTP 400）：提交被供应商拒绝（参数或内容不被接受）", false},
      {5, ScriptedAnswer::text(401, "no key"), "图生视频提交 HTTP 401: no key", false},
      {5, ScriptedAnswer::text(401, "余额不足"), "图生视频提交失败（HTTP 401）：供应商余额不足或无权调用该模型", false},
      {5, ScriptedAnswer::text(403, "denied"), "图生视频提交失败（HTTP 403）：无权调用该视频模型", false},
      {5, ScriptedAnswer::text(413, "big"), "图生视频提交失败（HTTP 413）：请求体过大", false},
      {5, ScriptedAnswer::text(429, "slow"), "图生视频提交失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow", false},
      {5, ScriptedAnswer::text(502, "gateway"), "图生视频提交 HTTP 502: gateway", false},
      {5, ScriptedAnswer::text(500, "key sk-video leaked"), "图生视频提交 HTTP 500: key *** leaked", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    FakeVendor vendor;
    // The queued answer replaces the fake's default reply to the submission that follows.
    vendor.enqueue(c.answer);
    auto id = submit_video_task(adapter_for(vendor, kVendorPaths[c.vendor]), sample_request());
    if (c.ok) {
      ASSERT_TRUE(id) << id.error().text;
      EXPECT_EQ(*id, c.expected);
    } else {
      // If the call succeeds against expectation, the task id it returned is printed.
      ASSERT_FALSE(id) << *id;
      EXPECT_EQ(id.error().kind, MediaError::Kind::Message);
      EXPECT_TRUE(id.error().text.starts_with(c.expected)) << id.error().text;
    }
  }
}

TEST(VideoSubmission, AnUnreachableVendorIsATransportFailure) {
  // Port 1 on loopback is expected to have no listener, so the connection is refused at once and
  // no request is sent.
  auto adapter = select_video_vendor(VendorEndpoint{"http://127.0.0.1:1/api/v3", "m", "k"}, "");
  auto id = submit_video_task(adapter, sample_request());
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text.starts_with("提交图生视频任务失败: 连接失败")) << id.error().text;
}

// The default fake: one "running" answer, then success; the status request of
// each protocol and the URL it yields.
TEST(VideoPolling, EachProtocolAsksForItsTaskAndFindsTheClip) {
  struct Case {
    std::string method, path, query, body;
  };
  // Four protocols put the task id in the path and MiniMax puts it in the query. SiliconFlow is
  // the only one that polls with POST and a JSON body.
  const std::vector<Case> cases = {
      {"GET", "/api/v3/contents/generations/tasks/ark-1", "", ""},
      {"GET", "/minimaxi/v1/query/video_generation", "task_id=mm-1", ""},
      {"GET", "/dashscope/api/v1/tasks/dsv-1", "", ""},
      {"GET", "/bigmodel/api/paas/v4/async-result/zp-1", "", ""},
      {"POST", "/siliconflow/v1/video/status", "", R"({"requestId":"sf-1"})"},
      {"GET", "/relay/v1/video/generations/na-1", "", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    FakeVendor vendor;
    auto adapter = adapter_for(vendor, kVendorPaths[i]);
    auto id = submit_video_task(adapter, sample_request());
    ASSERT_TRUE(id);
    // Drops the submission, so the request examined below can only come from polling.
    vendor.clear_requests();
    auto first = poll_video_task(adapter, *id);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE(std::holds_alternative<VideoRunning>(*first));
    // Read between the two polls on purpose. A running MiniMax task needs one request, but a
    // finished one needs a second to look up the file, and that would then be the last request.
    auto sent = vendor.last_request();
    EXPECT_EQ(sent.method, cases[i].method);
    EXPECT_EQ(sent.path, cases[i].path);
    EXPECT_EQ(sent.query, cases[i].query);
    EXPECT_EQ(sent.body, cases[i].body);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-video");
    // Holds for DashScope too: the header goes with the submission but not with the status
    // request.
    EXPECT_FALSE(sent.header("x-dashscope-async"));
    auto second = poll_video_task(adapter, *id);
    ASSERT_TRUE(second) << second.error().text;
    ASSERT_TRUE(std::holds_alternative<VideoSucceeded>(*second));
    // MiniMax reports a file id instead of a URL, and the fake names the clip after it: task mm-1
    // ends at /clips/file-mm-1.mp4, while ark-1 ends at /clips/ark-1.mp4.
    const std::string clip_id = kVendorPaths[i].vendor == VideoVendor::MiniMax ? "file-" + *id : *id;
    EXPECT_EQ(std::get<VideoSucceeded>(*second).video_url, vendor.url("/clips/" + clip_id + ".mp4"));
  }
}

// Turns each outcome into one string with its own prefix, so a table row can state any of them.
// The last line relies on VideoFailed being the one alternative left; with another one added to
// the variant, std::get would throw there.
std::string describe(const std::expected<VideoPollStatus, MediaError>& outcome) {
  if (!outcome) return "error: " + outcome.error().text;
  if (std::holds_alternative<VideoRunning>(*outcome)) return "running";
  if (const auto* done = std::get_if<VideoSucceeded>(&*outcome)) return "url: " + done->video_url;
  return "failed: " + std::get<VideoFailed>(*outcome).reason;
}

TEST(VideoPolling, AnswersMapToRunningSucceededFailedOrAnError) {
  struct Case {
    std::size_t vendor;
    Json answer;
    std::string expected;
  };
  // A missing status counts as running, and so does one in the wrong case: the relay knows
  // "success" but not "SUCCESS". A failure without a reason gets a default text, yet an empty
  // error string from the relay is kept and hides its message. The relay looks for the clip in
  // metadata.url, then video_url, then url, and Zhipu takes the first of several results. A
  // missing SiliconFlow result means no URL, while a null list of videos is a parse failure.
  const std::vector<Case> cases = {
      {0, {{"status", "queued"}}, "running"},
      {0, {{"status", "cancelled"}}, "running"},
      {0, Json::object(), "running"},
      {0, {{"status", "expired"}}, "failed: 任务失败"},
      {0, {{"status", "failed"}, {"error", {{"message", "InputImageSensitiveContentDetected"}}}},
       "failed: InputImageSensitiveContentDetected"},
      {0, {{"status", "succeeded"}, {"content", {{"video_url", ""}}}}, "error: 任务成功但未返回视频 URL"},
      {0, {{"status", "succeeded"}, {"content", {{"video_url", "http://x/v.mp4"}}}}, "url: http://x/v.mp4"},
      {1, {{"status", "Fail"}}, "failed: 任务失败"},
      {1, {{"status", "Success"}, {"file_id", ""}}, "error: 任务成功但未返回 file_id"},
      {2, {{"message", "later"}}, "running"},
      {2, {{"output", {{"task_status", "PENDING"}}}}, "running"},
      {2, {{"output", {{"task_status", "CANCELED"}, {"message", "stopped"}}}}, "failed: stopped"},
      {2, {{"output", {{"task_status", "SUCCEEDED"}}}, {"message", "top"}}, "error: 任务成功但未返回 video_url"},
      {3, {{"task_status", "FAIL"}}, "failed: 任务失败"},
      {3, {{"task_status", "SUCCESS"}, {"video_result", nullptr}}, "error: 任务成功但未返回 video_result url"},
      {3, {{"task_status", "SUCCESS"}, {"video_result", Json::array()}}, "error: 任务成功但未返回 video_result url"},
      {3, {{"task_status", "SUCCESS"}, {"video_result", {{{"url", "u1"}}, {{"url", "u2"}}}}}, "url: u1"},
      {4, {{"status", "InProgress"}}, "running"},
      {4, {{"status", "Failed"}}, "failed: 任务失败"},
      {4, {{"status", "Succeed"}}, "error: 任务成功但未返回视频 URL"},
      {4, {{"status", "Succeed"}, {"results", {{"videos", nullptr}}}}, "error: 解析任务状态响应失败: "},
      {5, {{"status", "success"}, {"metadata", nullptr}, {"url", "u"}}, "url: u"},
      {5, {{"status", "success"}, {"video_url", "v"}, {"url", "u"}}, "url: v"},
      {5, {{"status", "completed"}, {"metadata", {{"url", "m"}}}, {"video_url", "v"}}, "url: m"},
      {5, {{"status", "failed"}, {"message", "bad frame"}}, "failed: bad frame"},
      {5, {{"status", "error"}, {"error", ""}, {"message", "m"}}, "failed: "},
      {5, {{"status", "SUCCESS"}, {"url", "u"}}, "running"},
      {5, {{"status", "failed"}, {"error", {{"code", 1}}}}, "error: 解析任务状态响应失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    FakeVendor vendor;
    vendor.enqueue(ScriptedAnswer::json(200, c.answer));
    // Nothing is submitted first: polling needs only the adapter and a task id, so any id will do.
    std::string outcome = describe(poll_video_task(adapter_for(vendor, kVendorPaths[c.vendor]), "t-1"));
    // Errors that end in ": " go on with parser wording and are compared as prefixes. The check
    // for "error" keeps the row "failed: " out of this branch; its reason is empty and must match
    // exactly.
    if (c.expected.ends_with(": ") && c.expected.starts_with("error")) {
      EXPECT_TRUE(outcome.starts_with(c.expected)) << outcome;
    } else {
      EXPECT_EQ(outcome, c.expected);
    }
  }
}

TEST(VideoPolling, StatusErrorsAndTheMiniMaxFileStep) {
  FakeVendor vendor;
  // The body has 400 characters and the error keeps 300 of them, the same limit as for submission.
  vendor.enqueue(ScriptedAnswer::text(404, std::string(400, 'n')));
  EXPECT_EQ(describe(poll_video_task(adapter_for(vendor, kVendorPaths[2]), "t")),
            "error: 图生视频查询 HTTP 404: " + std::string(300, 'n') + "…");

  const auto minimax = adapter_for(vendor, kVendorPaths[1]);
  // One poll of a finished MiniMax task makes two requests, so two answers are queued, each tied
  // to its path.
  vendor.enqueue(ScriptedAnswer::json(200, {{"status", "Success"}, {"file_id", "f-7"}}).on_path("/query/video_generation"));
  vendor.enqueue(ScriptedAnswer::json(200, {{"file", nullptr}}).on_path("/files/retrieve"));
  EXPECT_EQ(describe(poll_video_task(minimax, "t")), "error: 文件响应未返回 download_url");
  // Shows that the file id from the status answer was passed on to the second request.
  EXPECT_EQ(vendor.last_request().query, "file_id=f-7");
  // Queued again because the previous poll used up the first pair.
  vendor.enqueue(ScriptedAnswer::json(200, {{"status", "Success"}, {"file_id", "f-7"}}).on_path("/query/video_generation"));
  vendor.enqueue(ScriptedAnswer::text(500, "down").on_path("/files/retrieve"));
  EXPECT_EQ(describe(poll_video_task(minimax, "t")), "error: 取文件 HTTP 500: down");

  auto unreachable = select_video_vendor(VendorEndpoint{"http://127.0.0.1:1/api/v3", "m", "k"}, "");
  EXPECT_TRUE(describe(poll_video_task(unreachable, "t")).starts_with("error: 查询图生视频任务失败: ")) ;
}

// ---- First-frame shrinking for the relay ----

std::string data_url_of(const std::string& bytes, std::string_view type = "image/png") {
  return "data:" + std::string(type) + ";base64," + base64_encode(bytes);
}

// Random pixels: their JPEGs keep the budget only once they are small.
Picture noise_picture(std::uint32_t width, std::uint32_t height) {
  // One factor is widened to size_t first, so the whole product is computed in that type and not
  // in 32 bits.
  Picture picture{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  // A xorshift generator with a fixed start value, so each run gets the same pixels and the same
  // JPEG sizes. The start must not be zero, since shifts and exclusive-ors would keep it at zero
  // for good.
  std::uint32_t state = 2463534242u;
  for (auto& sample : picture.pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Keeps the lowest 8 of the 32 bits as the sample.
    sample = static_cast<std::uint8_t>(state);
  }
  return picture;
}

TEST(FrameShrink, SmallOrUnreadablePicturesPassUnchanged) {
  // A valid PNG padded to exactly the limit, which still passes: only more than
  // kFramePassThroughBytes leads to shrinking.
  const std::string at_limit = padded(encode_fixture(solid_picture(8, 8, {1, 2, 3}), PictureFormat::Png),
                                      kFramePassThroughBytes);
  // One byte over the limit, so its size alone would not let it pass; there is nothing after the
  // GIF signature but padding.
  const std::string gif = padded("GIF89a", kFramePassThroughBytes + 1);
  // Besides those two: a web address, a data URL without base64, base64 that cannot be decoded,
  // and a bare PNG signature with padding behind it. The signature is built with its length of 8
  // given explicitly.
  const std::vector<std::string> unchanged = {
      "https://example.com/a.png",
      "data:image/png,%89PNG",
      data_url_of(at_limit),
      data_url_of(gif, "image/gif"),
      "data:image/png;base64,@@@@",
      data_url_of(padded(std::string("\x89PNG\r\n\x1a\n", 8), kFramePassThroughBytes + 1)),
  };
  // The result must equal the input to the byte; a picture that cannot be handled is handed on as
  // it came, not reported as an error.
  for (const auto& text : unchanged) EXPECT_EQ(shrink_image_data_url(text), text) << text.substr(0, 40);
}

TEST(FrameShrink, LargePicturesBecomeJpegsFittedIntoTheFirstBoxThatKeepsTheBudget) {
  // Decides how well the picture compresses, and with it how many boxes are tried before a JPEG
  // meets the budget.
  enum class Fill { Solid, Busy, Noise };
  struct Case {
    std::uint32_t width, height;
    Fill fill;
    std::uint32_t out_width, out_height;
  };
  // The boxes seen here have sides of 1280, 1024 and 768, and the longer side of the picture is
  // fitted to the box. For the strip, 40 * 1280 / 5000 = 10.24 gives a height of 10; for the noise
  // picture, 975 * 768 / 1300 = 576.
  const std::vector<Case> cases = {
      {800, 800, Fill::Solid, 1280, 1280},   // small but padded over the limit: enlarged
      {5000, 40, Fill::Solid, 1280, 10},     // a strip keeps at least one pixel
      {4000, 3000, Fill::Busy, 1280, 960},   // averaged smooth: the first box keeps the budget
      {2000, 1500, Fill::Busy, 1024, 768},   // the 1280 JPEG is over the budget
      {1300, 975, Fill::Noise, 768, 576},    // two boxes over the budget
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The solid colour has four values, the last being alpha, so those sources test the dropping
    // of a channel; the noise pictures have three channels from the start.
    Picture source = c.fill == Fill::Busy    ? busy_picture(c.width, c.height)
                     : c.fill == Fill::Solid ? solid_picture(c.width, c.height, {200, 10, 10, 0})
                                             : noise_picture(c.width, c.height);
    // A solid picture makes a tiny PNG that would pass unchanged. Padding it to one byte over the
    // limit forces the shrinking path, and the bytes behind the image do not stop it from being
    // decoded.
    std::string png = padded(encode_fixture(source, PictureFormat::Png), kFramePassThroughBytes + 1);
    std::string input = data_url_of(png) + "\n";
    // The space in front and the newline behind show that blanks around a data URL do not keep it
    // from being recognised.
    std::string output = shrink_image_data_url(" " + input);
    ASSERT_TRUE(output.starts_with("data:image/jpeg;base64,")) << output.substr(0, 40);
    // The size is read from the decoded output, so the test also proves that the result is a
    // readable picture and not just a JPEG label.
    Picture shrunk = decode_data_url_picture(output);
    EXPECT_EQ(shrunk.width, c.out_width);
    EXPECT_EQ(shrunk.height, c.out_height);
    EXPECT_EQ(shrunk.channels, 3);  // the alpha channel is dropped
  }
}

}  // namespace
