// The text-to-image adapter against the fake vendor on loopback: request
// bytes of both styles, pictures inline and by URL, the refusal table, the
// DashScope task life, downloads with their retry, and giving a call up.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "brenlow/media/image_checks.h"
#include "brenlow/media/image_vendor.h"
#include "shared/base64.h"
#include "support/fake_vendor.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle::brenlow;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Bytes that pass the vendor check: a signature and enough bulk.
std::string picture_bytes(std::string_view signature, std::size_t size = 2048) {
  // The size is that of the whole result, signature included; the rest is filled with "q". The
  // default of 2048 lies well above the smallest size that the picture check accepts.
  std::string bytes(signature);
  bytes.resize(size, 'q');
  return bytes;
}
const std::string kPng = picture_bytes(std::string_view("\x89PNG\r\n\x1a\n", 8));
const std::string kJpeg = picture_bytes("\xff\xd8\xff\xe0");
// The four dots stand in the place of the RIFF length field, whose content the picture check does
// not look at.
const std::string kWebp = [] {
  std::string bytes = picture_bytes("RIFF....WEBPVP8 ");
  return bytes;
}();

// Waits of one millisecond keep the task tests fast, and 100 polls are more than any scripted task
// here needs, so the poll limit is not hit by accident.
constexpr ImageCallPacing kQuick{milliseconds(1), 100, milliseconds(1)};

// Starts from the library's defaults, so the size of 720x1280 expected in the request bodies below
// comes from there.
ImageGenRequest request_with(std::string prompt) {
  ImageGenRequest request = default_image_request();
  request.prompt = std::move(prompt);
  return request;
}

// The path also chooses the adapter style, because select_image_vendor looks at the base URL:
// "/v1" gives the OpenAI style, and a path containing "dashscope" gives the task-based one. The
// key "sk-test" is the one the tests later look for in headers and expect to be masked in error
// texts. The empty control means that the call cannot be given up.
std::expected<GeneratedImage, MediaError> run(const FakeVendor& vendor, std::string_view path,
                                              const ImageGenRequest& request, const ImageCallPacing& pacing = kQuick,
                                              std::string model = "m-1") {
  ImageVendor chosen = select_image_vendor(vendor.url(path), model, "sk-test");
  return generate_image(chosen, request, {}, pacing);
}

std::string failure_text(const std::expected<GeneratedImage, MediaError>& outcome) {
  EXPECT_FALSE(outcome);
  // EXPECT does not stop the function, and reading error() of a successful outcome would be
  // undefined, so it returns an empty text that the caller's own comparison then rejects.
  if (outcome) return {};
  EXPECT_EQ(outcome.error().kind, MediaError::Kind::Message);
  return outcome.error().text;
}

// ordered_json keeps the order of insertion, so comparing these lists checks the order of the keys
// in the request as well as their presence.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(ImageVendorChoice, DashScopeByBaseUrlInAnyCase) {
  EXPECT_EQ(select_image_vendor("https://DashScope.aliyuncs.com/api/v1", "", "").style, ImageVendor::Style::DashScope);
  // The word may stand anywhere in the URL, not just in the host name. The tests below rely on
  // this to reach the DashScope adapter on a loopback address.
  EXPECT_EQ(select_image_vendor("https://x/dashscope", "", "").style, ImageVendor::Style::DashScope);
  EXPECT_EQ(select_image_vendor("https://ark.cn-beijing.volces.com/api/v3", "", "").style,
            ImageVendor::Style::OpenAiStyle);
  ImageGenRequest request = default_image_request();
  EXPECT_EQ(request.size, "720x1280");
  EXPECT_FALSE(request.seed);
  EXPECT_TRUE(request.prompt.empty() && request.negative_prompt.empty() && request.reference_images.empty());
}

TEST(OpenAiStyleImages, RequestBodiesAndUrls) {
  struct Case {
    std::string base_path;
    std::string negative;
    std::optional<std::int64_t> seed;
    std::vector<std::string> references;
    std::string expected_path;
    std::vector<std::string> expected_keys;
  };
  // Optional fields that are not set are left out of the body altogether, not sent as null or as
  // an empty string.
  const std::vector<std::string> plain_keys = {"model", "prompt", "image_size", "batch_size"};
  // Trailing slashes are dropped, and a base that already ends in the full path is not extended
  // again. The last two cases set the optional fields; a negative seed is passed on like any
  // other.
  const std::vector<Case> cases = {
      {"/v1", "", std::nullopt, {}, "/v1/images/generations", plain_keys},
      {"/v1///", "", std::nullopt, {}, "/v1/images/generations", plain_keys},
      {"/v1/images/generations", "", std::nullopt, {}, "/v1/images/generations", plain_keys},
      {"/v1/images/generations/", "", std::nullopt, {}, "/v1/images/generations", plain_keys},
      {"/v1", "模糊", 42, {"data:image/png;base64,AAAA"}, "/v1/images/generations",
       {"model", "prompt", "negative_prompt", "image_size", "batch_size", "seed", "image"}},
      {"/v1", "", -7, {"https://a/1.png", "data:image/jpeg;base64,BBBB"}, "/v1/images/generations",
       {"model", "prompt", "image_size", "batch_size", "seed", "image"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_path);
    FakeVendor vendor;
    ImageGenRequest request = request_with("雨夜");
    request.negative_prompt = c.negative;
    request.seed = c.seed;
    request.reference_images = c.references;
    // No answer is scripted, so the fake vendor's built-in picture is used. The call must succeed
    // before the recorded request is worth looking at.
    ASSERT_TRUE(run(vendor, c.base_path, request));
    RecordedRequest sent = vendor.last_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, c.expected_path);
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    Json body = sent.json();
    EXPECT_EQ(keys_of(body), c.expected_keys);
    EXPECT_EQ(body["model"], "m-1");
    EXPECT_EQ(body["prompt"], "雨夜");
    EXPECT_EQ(body["image_size"], "720x1280");
    EXPECT_EQ(body["batch_size"], 1);
    if (c.seed) {
      EXPECT_EQ(body["seed"], *c.seed);
    }
    // A single reference is sent as a plain string, several as an array in the given order.
    if (c.references.size() == 1) {
      EXPECT_EQ(body["image"], c.references[0]);
    } else if (c.references.size() > 1) {
      EXPECT_EQ(body["image"], Json(c.references));
    }
  }
}

TEST(OpenAiStyleImages, PicturesInlineAndByUrl) {
  {  // Inline Base64 is "png" whatever it holds, with the answer's seed.
    FakeVendor vendor;
    vendor.set_image(kJpeg);
    vendor.set_image_seed(99);
    auto outcome = run(vendor, "/v1", request_with("p"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->bytes, kJpeg);
    EXPECT_EQ(outcome->ext, "png");
    // The request carried no seed, so 99 can only come from the answer.
    EXPECT_EQ(outcome->seed, 99);
    // One request in all: an inline picture needs no download.
    EXPECT_EQ(vendor.request_count(), 1u);
  }
  {  // By URL: downloaded without credentials; no seed in the answer, none out.
    FakeVendor vendor;
    vendor.set_image(kWebp, "image/webp");
    vendor.set_image_delivery(ImageDelivery::Url);
    auto outcome = run(vendor, "/v1", request_with("p"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->bytes, kWebp);
    EXPECT_EQ(outcome->ext, "png");  // the URL's own extension wins over the content type
    EXPECT_FALSE(outcome->seed);
    RecordedRequest download = vendor.last_request();
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.path, "/files/picture.png");
    EXPECT_FALSE(download.header("authorization"));
  }
  {  // `images` goes before `data`; Base64 before a URL (no download).
    FakeVendor vendor;
    // The two lists hold different pictures, so the bytes returned show which list was used. The
    // Base64 text has white space around it, which must be trimmed before decoding.
    Json images = Json::array({Json{{"b64_json", "  " + quarnelle::base64_encode(kPng) + "\n"}, {"url", "http://x/y.png"}}});
    Json data = Json::array({Json{{"b64_json", quarnelle::base64_encode(kJpeg)}}});
    // The unknown key is ignored, and a seed of null counts as no seed instead of failing the
    // parse.
    vendor.enqueue(ScriptedAnswer::json(200, Json{{"data", data}, {"images", images}, {"extra", 1}, {"seed", nullptr}}));
    auto outcome = run(vendor, "/v1", request_with("p"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->bytes, kPng);
    // A second request would mean that the URL had been fetched although the picture was already
    // there.
    EXPECT_EQ(vendor.request_count(), 1u);
  }
  {  // An upper-case JPEG extension before a query string gives "jpg".
    FakeVendor vendor;
    vendor.set_image(kJpeg, "application/octet-stream");
    // An empty b64_json counts as absent, so the URL is used. Its query ends in ".png", which must
    // not be taken for the extension.
    vendor.enqueue(ScriptedAnswer::json(200, Json{{"data", Json::array({Json{{"b64_json", ""}, {"url", vendor.url("/files/A.JPEG?sig=1.png")}}})}}));
    auto outcome = run(vendor, "/v1", request_with("p"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_EQ(outcome->ext, "jpg");
  }
}

TEST(OpenAiStyleImages, DownloadExtensionRule) {
  struct Case {
    std::string url, content_type, ext;
  };
  // The extension in the URL path is tried first, then the content type, and "png" is the
  // fallback. An extension outside the known ones, such as ".gif", does not end the search: the
  // content type is still consulted.
  const std::vector<Case> cases = {
      {"https://x/a.PNG", "image/webp", "png"},
      {"https://x/a.jpeg?x=1", "", "jpg"},
      {"https://x/a.Jpg", "", "jpg"},
      {"https://x/a.webp", "image/png", "webp"},
      {"https://x/a.gif?b.png", "image/webp", "webp"},  // only the part before "?" counts
      {"https://x/blob", "", "png"},
      {"https://x/blob", "image/webp", "webp"},
      {"https://x/blob", "image/jpeg", "jpg"},
      {"https://x/blob", "image/jpg", "jpg"},
      {"https://x/blob", "image/png; webp", "png"},
      {"https://x/blob", "IMAGE/WEBP", "png"},  // header tests are case-sensitive
      {"https://x/blob", "image/webp\xc3\xa9", "png"},  // not plain text
      {"https://x/blob", "text/html", "png"},
  };
  for (const Case& c : cases) EXPECT_EQ(image_extension_for(c.url, c.content_type), c.ext) << c.url << " " << c.content_type;
}

TEST(OpenAiStyleImages, RefusalTable) {
  // Longer than both cuts, so that each shows: 300 characters where the status gets no
  // explanation, 200 where it does.
  const std::string long_body = std::string(350, 'z');
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::string moderation =
      "该出图请求被供应商拒绝（通常是内容安全审核：提示词/参考图含露肤、暴力、政治等敏感元素）。建议：① "
      "调整提示词与参考图重试；② 或改用其他生图供应商（如火山方舟）";
  // Ends just before the status code, so the cases append the code and the body. "m-1" is the
  // default model of run.
  const std::string unknown_model =
      "出图失败：模型「m-1」不存在或未开通。请到 设置 → 生图 把模型改成你在服务商控制台已开通的模型 "
      "ID（火山方舟 Seedream 带日期后缀，需与控制台「开通模型」一致）。原始响应 HTTP ";
  // The order of the checks matters. The missing-model phrases come first and apply under any
  // status, as the 500 case shows. They are case-sensitive: "model Not Found" matches, while
  // "model not found" falls through to the general 400 text. Balance goes before moderation, so a
  // body with both "INSUFFICIENT" and "Sensitive" is reported as a balance problem. A 401 is
  // explained only when the body speaks of quota or balance.
  const std::vector<Case> cases = {
      {404, "anything", unknown_model + "404: anything"},
      {400, "InvalidEndpointOrModel.NotFound", unknown_model + "400: InvalidEndpointOrModel.NotFound"},
      {500, "the model does not exist", unknown_model + "500: the model does not exist"},
      {400, "model Not Found", unknown_model + "400: model Not Found"},
      {400, "model not found", "出图失败（HTTP 400）：出图被供应商拒绝（参数或内容不被接受）。建议调整提示词/尺寸或换供应商重试。原始响应：model not found"},
      {400, "INSUFFICIENT balance; Sensitive", "出图失败（HTTP 400）：供应商余额不足，请充值后重试。原始响应：INSUFFICIENT balance; Sensitive"},
      {400, "账户余额为零", "出图失败（HTTP 400）：供应商余额不足，请充值后重试。原始响应：账户余额为零"},
      {400, "content_policy_violation", "出图失败（HTTP 400）：" + moderation + "。原始响应：content_policy_violation"},
      {400, "图片违规", "出图失败（HTTP 400）：" + moderation + "。原始响应：图片违规"},
      {400, "Upstream returned status 500", "出图失败（HTTP 400）：" + moderation + "。原始响应：Upstream returned status 500"},
      {401, "quota exceeded", "出图失败（HTTP 401）：供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型。原始响应：quota exceeded"},
      {401, "bad key", "出图 HTTP 401: bad key"},
      {403, "forbidden", "出图失败（HTTP 403）：无权调用该生图模型（Key 未开通或越权），请在供应商后台确认权限。原始响应：forbidden"},
      {403, "Insufficient", "出图失败（HTTP 403）：供应商余额不足或无权调用该模型，请充值 / 确认该 Key 已开通此生图模型。原始响应：Insufficient"},
      {413, "too big", "出图失败（HTTP 413）：请求体过大（参考图过大），请压缩参考图后重试。原始响应：too big"},
      {429, "slow down", "出图失败（HTTP 429）：供应商限流，请稍后重试。原始响应：slow down"},
      {500, long_body, "出图 HTTP 500: " + std::string(300, 'z') + "…"},
      {429, long_body, "出图失败（HTTP 429）：供应商限流，请稍后重试。原始响应：" + std::string(200, 'z') + "…"},
      {502, "key sk-test leaked", "出图 HTTP 502: key *** leaked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeVendor vendor;
    // The body is sent as plain text, so the table works on raw vendor output and needs no JSON
    // error format. The case with "sk-test" in its body expects the key to be replaced before the
    // text reaches the user.
    vendor.enqueue(ScriptedAnswer::text(c.status, c.body));
    EXPECT_EQ(failure_text(run(vendor, "/v1", request_with("p"))), c.message);
  }
}

TEST(OpenAiStyleImages, AnswersWithoutAUsablePicture) {
  const std::string no_picture =
      "出图失败：供应商返回成功但未给出图片（通常是内容安全审核拦截，或额度异常）。建议：① 调整提示词 / "
      "参考图，避开露肤、暴力、政治等敏感元素重试；② 或改用其他生图供应商（如火山方舟）";
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    std::string message;  // whole text, or a prefix when it ends with "…prefix"
    bool prefix = false;
  };
  // A missing list and an empty one get the same moderation hint, while an entry that lacks a
  // picture gets its own text. "tiny" decodes correctly but is only 4 bytes long, so it is the
  // picture check that stops it. Where the message ends in a decoder's or parser's own words, only
  // the prefix is compared.
  const std::vector<Case> cases = {
      {"empty lists", ScriptedAnswer::json(200, Json{{"data", Json::array()}}), no_picture},
      {"no keys", ScriptedAnswer::json(200, Json::object()), no_picture},
      {"item without picture", ScriptedAnswer::json(200, Json{{"data", Json::array({Json{{"url", ""}}})}}),
       "出图响应缺少图片 URL"},
      {"bad base64", ScriptedAnswer::json(200, Json{{"data", Json::array({Json{{"b64_json", "@@@"}}})}}),
       "图片 base64 解码失败: ", true},
      {"short base64 picture",
       ScriptedAnswer::json(200, Json{{"data", Json::array({Json{{"b64_json", quarnelle::base64_encode("tiny")}}})}}),
       "出图失败：供应商内联返回(b64_json)返回的内容只有 4 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商"},
      {"not json", ScriptedAnswer::text(200, "<html>"), "解析出图响应失败: ", true},
      {"wrong type", ScriptedAnswer::json(200, Json{{"data", "x"}}), "解析出图响应失败: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVendor vendor;
    vendor.enqueue(c.answer);
    std::string text = failure_text(run(vendor, "/v1", request_with("p")));
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.message)) << text;
      // The prefix alone is not enough: some detail must follow it.
      EXPECT_GT(text.size(), c.message.size()) << text;
    } else {
      EXPECT_EQ(text, c.message);
    }
  }
}

TEST(OpenAiStyleImages, TransportFailureAndClientBuildFailure) {
  std::string unreachable;
  {
    // The URL is copied out before the vendor is destroyed, so the call then meets a port without
    // a listener.
    FakeVendor gone;
    unreachable = gone.url("/v1");
  }
  auto outcome = generate_image(select_image_vendor(unreachable, "m", "k"), request_with("p"), {}, kQuick);
  EXPECT_TRUE(failure_text(outcome).starts_with("出图请求失败: ")) << outcome.error().text;

  ImageVendor broken = select_image_vendor("http://127.0.0.1:1", "m", "k");
  // The vendor configuration holds either a client or the text of the failed build. The error
  // surfaces when an image is asked for, before any connection is tried.
  broken.config.client = std::unexpected(std::string("bad proxy"));
  EXPECT_EQ(failure_text(generate_image(broken, request_with("p"))), "HTTP 客户端初始化失败（请检查代理设置）: bad proxy");
}

TEST(ImageDownloads, RetryOnceThenReportTheLastFailure) {
  {
    FakeVendor vendor;
    vendor.set_image_delivery(ImageDelivery::Url);
    // Tied to the download path, so the generation request does not use up this answer. Once it is
    // spent, the retry gets the vendor's normal picture.
    vendor.enqueue(ScriptedAnswer::text(503, "busy").on_path("/files/picture.png"));
    LogCapture log("brenlow::media::image");
    auto outcome = run(vendor, "/v1", request_with("p"));
    ASSERT_TRUE(outcome) << outcome.error().text;
    // The generation request, the failed download and the second download. The picture is
    // generated once; only the fetch is repeated.
    EXPECT_EQ(vendor.request_count(), 3u);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"下载出图结果下载失败，重试第 1 次（图已生成，重试不重复计费）"}));
  }
  struct Case {
    ScriptedAnswer second;
    std::string message;
  };
  // Both cases fail first with 500 and then in another way, and the message must describe the
  // second failure. A 200 with five bytes is a failure too, because the picture check belongs to
  // the download.
  const std::vector<Case> cases = {
      {ScriptedAnswer::text(404, "gone"), "下载出图结果 HTTP 404"},
      {ScriptedAnswer::text(200, "short"),
       "出图失败：结果图下载返回的内容只有 5 字节，不是有效图片（通常是错误页或占位内容）。请重试或更换生图供应商"},
  };
  for (const Case& c : cases) {
    FakeVendor vendor;
    vendor.set_image_delivery(ImageDelivery::Url);
    vendor.enqueue(ScriptedAnswer::text(500, "first").on_path("/files/picture.png"));
    // The table is const, so the path is set on a copy.
    ScriptedAnswer second = c.second;
    vendor.enqueue(second.on_path("/files/picture.png"));
    EXPECT_EQ(failure_text(run(vendor, "/v1", request_with("p"))), c.message);
    // Three requests even though the last one failed: there is a single retry.
    EXPECT_EQ(vendor.request_count(), 3u);
  }
}

TEST(ImageChecks, PictureSignaturesAndSizes) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  // The smallest accepted size is 1024 bytes, with 1023 just below it. Four bytes of the PNG
  // signature are enough. RIFF alone is not: the WEBP mark must follow after the length field,
  // which keeps AVI files out.
  const std::vector<Case> cases = {
      {picture_bytes(std::string_view("\x89PNG", 4), 1023), false},
      {picture_bytes(std::string_view("\x89PNG", 4), 1024), true},
      {picture_bytes("\xff\xd8\xff"), true},
      {picture_bytes("GIF89a"), true},
      {picture_bytes("BM"), true},
      {picture_bytes("RIFF1234WEBP"), true},
      {picture_bytes("RIFF1234AVI "), false},
      {picture_bytes("<html>"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_image_bytes(c.bytes, "x").has_value(), c.accepted) << c.bytes.substr(0, 12);

  // Empty content has a message of its own and is not reported as a picture of 0 bytes that is too
  // short.
  EXPECT_EQ(check_image_bytes("", "结果图下载").error(),
            "出图失败：结果图下载返回了空内容（0 字节）。通常是供应商内容审核拦截、额度异常或中转站回源失败。建议：① "
            "调整提示词/参考图重试；② 或改用其他生图供应商");
  // The excerpt is measured in bytes: the three Chinese characters take 9 bytes and the 111
  // letters bring it to 120.
  std::string page = "错误页" + std::string(2000, 'e');
  EXPECT_EQ(check_image_bytes(page, "结果图下载").error(),
            "出图失败：结果图下载返回的内容不是有效图片格式（非 PNG/JPEG/WEBP）。内容开头：错误页" +
                std::string(111, 'e'));
}

TEST(DashScopeImages, TaskLifeAndRequestBytes) {
  FakeVendor vendor;
  vendor.set_image(kJpeg, "image/jpeg");
  // Two RUNNING answers before the success make the polling loop go round more than once.
  vendor.set_task_running_polls(2);
  ImageGenRequest request = request_with("山谷");
  request.negative_prompt = "模糊";
  request.seed = 5;
  // The capital X is deliberate input: either way of writing the size must arrive as "720*1280".
  request.size = "720X1280";
  // This style does not send reference images. The exact comparison of "input" below would fail if
  // one slipped in.
  request.reference_images = {"data:image/png;base64,AAAA"};
  // The mixed case in the path still selects DashScope, and the trailing slash must not produce a
  // double one in the request URLs.
  auto outcome = run(vendor, "/DashScope/api/v1/", request, kQuick, "wanx");
  ASSERT_TRUE(outcome) << outcome.error().text;
  EXPECT_EQ(outcome->bytes, kJpeg);
  EXPECT_EQ(outcome->ext, "png");  // the result URL ends in .png
  EXPECT_EQ(outcome->seed, 5);

  auto sent = vendor.requests();
  ASSERT_EQ(sent.size(), 5u);  // submit, RUNNING, RUNNING, SUCCEEDED, download
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/DashScope/api/v1/services/aigc/text2image/image-synthesis");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-test");
  // The header that asks for an asynchronous task goes with the submission; the status queries
  // below must not carry it.
  EXPECT_EQ(sent[0].header("x-dashscope-async"), "enable");
  Json body = sent[0].json();
  EXPECT_EQ(keys_of(body), (std::vector<std::string>{"model", "input", "parameters"}));
  EXPECT_EQ(body["model"], "wanx");
  EXPECT_EQ(body["input"], (Json{{"prompt", "山谷"}, {"negative_prompt", "模糊"}}));
  EXPECT_EQ(keys_of(body["input"]), (std::vector<std::string>{"prompt", "negative_prompt"}));
  EXPECT_EQ(keys_of(body["parameters"]), (std::vector<std::string>{"size", "n", "seed"}));
  EXPECT_EQ(body["parameters"]["size"], "720*1280");
  EXPECT_EQ(body["parameters"]["n"], 1);
  EXPECT_EQ(body["parameters"]["seed"], 5);
  // Entries 1 to 3 are the status queries, all with the key. Entry 4 fetches the finished file and
  // goes out without it.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(sent[i].method, "GET");
    EXPECT_EQ(sent[i].path, "/DashScope/api/v1/tasks/task-1");
    EXPECT_EQ(sent[i].header("authorization"), "Bearer sk-test");
    EXPECT_FALSE(sent[i].header("x-dashscope-async"));
  }
  EXPECT_EQ(sent[4].path, "/files/task-1.png");
  EXPECT_FALSE(sent[4].header("authorization"));

  // The counterpart without options: the negative prompt and the seed must disappear from the
  // body, not turn up empty.
  ImageGenRequest plain = request_with("p");
  FakeVendor second;
  ASSERT_TRUE(run(second, "/dashscope", plain));
  Json plain_body = second.requests()[0].json();
  EXPECT_EQ(plain_body["input"], (Json{{"prompt", "p"}}));
  EXPECT_EQ(keys_of(plain_body["parameters"]), (std::vector<std::string>{"size", "n"}));
}

TEST(DashScopeImages, FailuresAlongTheWay) {
  // Wraps an object in the "output" envelope that both the submission and the status answers use.
  auto task = [](Json output) { return ScriptedAnswer::json(200, Json{{"output", std::move(output)}}); };
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;
    std::string message;
  };
  // The first answer of each case goes to the submission, the rest to the queries in order.
  // UNKNOWN and CANCELED end the task as failures with a stand-by reason, since no message came
  // along. A missing output and the lower-case "failed" are not final states, so the last case
  // polls on until the exact "FAILED".
  const std::vector<Case> cases = {
      {"submission refused", {ScriptedAnswer::text(400, std::string(310, 'b'))},
       "文生图提交 HTTP 400: " + std::string(300, 'b') + "…"},
      {"no task id", {ScriptedAnswer::json(200, Json{{"message", "Arrearage"}})}, "文生图任务创建未返回 task_id: Arrearage"},
      {"empty task id", {task(Json{{"task_id", ""}})}, "文生图任务创建未返回 task_id"},
      {"failed task",
       {task(Json{{"task_id", "t"}}), task(Json{{"task_status", "FAILED"}, {"message", "内容不合规"}})},
       "文生图任务失败: 内容不合规"},
      {"unknown task", {task(Json{{"task_id", "t"}}), task(Json{{"task_status", "UNKNOWN"}})}, "文生图任务失败: 未知原因"},
      {"cancelled task", {task(Json{{"task_id", "t"}}), task(Json{{"task_status", "CANCELED"}})}, "文生图任务失败: 未知原因"},
      {"query refused", {task(Json{{"task_id", "t"}}), ScriptedAnswer::text(500, "oops")}, "文生图查询 HTTP 500: oops"},
      {"no result url",
       {task(Json{{"task_id", "t"}}), task(Json{{"task_status", "SUCCEEDED"}, {"results", Json::array({Json{{"url", ""}}})}})},
       "文生图成功但未返回图片 URL"},
      {"output missing counts as running, then lower-case status still runs",
       {task(Json{{"task_id", "t"}}), ScriptedAnswer::json(200, Json::object()), task(Json{{"task_status", "failed"}}),
        task(Json{{"task_status", "FAILED"}, {"message", "x"}})},
       "文生图任务失败: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVendor vendor;
    for (const auto& answer : c.answers) vendor.enqueue(answer);
    EXPECT_EQ(failure_text(run(vendor, "/dashscope", request_with("p"))), c.message);
    // Equal counts show two things: all scripted answers were needed, and no request followed the
    // one that decided the outcome.
    EXPECT_EQ(vendor.request_count(), c.answers.size());
  }

  FakeVendor slow;
  // Far more RUNNING answers than polls allowed, so the poll limit has to end the call. The limit
  // counts queries, not elapsed time, which is why three short waits are enough.
  slow.set_task_running_polls(1000);
  ImageCallPacing three_polls = kQuick;
  three_polls.max_polls = 3;
  EXPECT_EQ(failure_text(run(slow, "/dashscope", request_with("p"), three_polls)), "文生图任务超时（>300s 未完成）");
  EXPECT_EQ(slow.request_count(), 4u);  // the submission and three queries
}

TEST(ImageCalls, GivingUpStopsTheCallAtItsNextCheck) {
  FakeVendor vendor;
  vendor.set_task_running_polls(1000);
  // Atomic because the helper thread writes it while the call reads it through the abort callback.
  std::atomic<bool> stop{false};
  MediaCallControl control;
  control.abort = [&] { return stop.load(); };
  ImageCallPacing pacing;
  pacing.poll_interval = std::chrono::minutes(10);  // only giving up ends this wait
  // Waits for the submission and the first query before giving up, so the call is by then at or
  // near its ten-minute wait. The first query must therefore come without a full interval before
  // it.
  std::thread canceller([&] {
    while (vendor.request_count() < 2) std::this_thread::sleep_for(milliseconds(5));
    stop = true;
  });
  auto outcome = generate_image(select_image_vendor(vendor.url("/dashscope"), "m", "k"), request_with("p"), control, pacing);
  // Joined before any ASSERT, because an early return with a joinable thread would end the whole
  // program.
  canceller.join();
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_aborted());
  // No further query may go out after the call was given up.
  EXPECT_EQ(vendor.request_count(), 2u);

  FakeVendor held;
  // The vendor takes the request but holds back even the head, so the call is stuck inside the
  // HTTP exchange and not in a pause between polls.
  held.enqueue(ScriptedAnswer::json(200, Json::object()).hold_before_head());
  // The same flag serves both halves. It must be reset before the second call, or that call would
  // be given up before sending anything.
  stop = false;
  std::thread later([&] {
    while (held.request_count() < 1) std::this_thread::sleep_for(milliseconds(5));
    stop = true;
  });
  auto in_flight = generate_image(select_image_vendor(held.url("/v1"), "m", "k"), request_with("p"), control);
  later.join();
  // Released after the call has returned, so the release cannot be what ended it.
  held.release_holds();
  ASSERT_FALSE(in_flight);
  EXPECT_TRUE(in_flight.error().is_aborted());
}

TEST(VideoRejections, ExplainedByKind) {
  const std::string face =
      "首帧图被视频供应商判为「真人/敏感内容」而拒绝（多为写实脸误判）。建议：① "
      "把作品画风换成「韩漫·写实身材+动漫脸」或「赛璐璐·保底」再重出该镜首帧；② "
      "或改用审核更宽松的视频供应商（如 Vidu）重试。原始错误：";
  const std::string moderation =
      "首帧或提示词被内容安全审核拦截。建议换构图规整、画风更风格化的首帧图，或改用其他视频供应商重试。原始错误：";
  struct Case {
    std::string text, expected;
  };
  // Two kinds of refusal get advice with the original text appended. Anything else comes back as
  // it is, cut after 300 characters: 301 letters become 300 and an ellipsis.
  const std::vector<Case> cases = {
      {"InputImageSensitiveContentDetected.PrivacyInformation", face + "InputImageSensitiveContentDetected.PrivacyInformation"},
      {"检测到真人", face + "检测到真人"},
      {"Risk control", moderation + "Risk control"},
      {"内容违规", moderation + "内容违规"},
      {"timeout", "timeout"},
      {std::string(301, 'a'), std::string(300, 'a') + "…"},
  };
  for (const Case& c : cases) EXPECT_EQ(explain_video_rejection(c.text), c.expected);
}

}  // namespace
