// The AI writing, media generation and import tools over the real RPC host on
// 127.0.0.1, their vendors faked on loopback: every tool that quarnelle-mcp
// serves is known to the host, and each of these tools reaches its service
// and answers in its own shape.

#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "rpc/rpc_host_fixture.h"
#include "rpc/tool_table.h"
#include "support/fake_vendor.h"
#include "support/picture_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clips.h"

namespace quarnelle::testing {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "ok", or "<kind>: <message>" of a refused call.
std::string outcome_of(const HttpAnswer& answer) {
  ojson reply = ojson::parse(answer.body, nullptr, false);
  if (!reply.is_object()) return "unreadable: " + answer.body;
  if (reply.value("ok", false)) return "ok";
  return reply.value("kind", "") + ": " + reply.value("error", "");
}

class ServedTools : public RpcHostTest {};

TEST_F(ServedTools, EveryToolOfTheMcpCatalogueIsKnownToTheHost) {
  const ojson catalogue = ojson::parse(file_bytes(fs::path(QUARNELLE_SOURCE_ROOT) / "mcp/src/catalogue/tools.json"));
  ASSERT_EQ(catalogue["tools"].size(), rpc::rpc_tool_table().size());
  for (const ojson& tool : catalogue["tools"]) {
    const std::string name = tool["name"];
    // No vendor is configured: tools without required arguments fail at the
    // provider or answer at once; the others stop at their first argument.
    const std::string outcome = outcome_of(call_tool(name, ojson::object()));
    EXPECT_FALSE(outcome.starts_with("error: 未知工具")) << name << " → " << outcome;
  }
}

// A mono 8-bit PCM WAV of one second.
std::string wav_second() {
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
  };
  const std::uint32_t rate = 8000;
  std::string format = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate, 4) + le(1, 2) + le(8, 2);
  std::string data = "data" + le(rate, 4) + std::string(rate, '\x80');
  return "RIFF" + le(static_cast<std::uint32_t>(4 + format.size() + data.size()), 4) + "WAVE" + format + data;
}

SetupOptions quick_polls() {
  SetupOptions options;
  options.video_poll = VideoPollPacing{std::chrono::milliseconds(1), 180};
  return options;
}

class GenerationTools : public RpcHostTest {
 protected:
  GenerationTools() : RpcHostTest(quick_polls()) {}

  std::string outcome(std::string_view tool, const ojson& args, const std::optional<std::string>& token = {}) const {
    return outcome_of(call_tool(tool, args, token));
  }
  std::int64_t chat_provider() const { return new_provider("chat", vendor.url("/v1"), "fake-model", "sk-chat"); }
  // A shot of the chapter whose picture is stored.
  std::int64_t shot_with_picture(const ojson& fields = ojson::object()) const {
    ojson args = fields;
    args["projectId"] = work_;
    args["chapterId"] = chapter_;
    const std::int64_t id = data("create_storyboard_shot", args)["id"];
    const std::string path = fmt::format("storyboard_images/{}/{}/shot_{}.png", work_, chapter_, id);
    write_fixture_file(app.data_dir() / path, encode_fixture(solid_picture(4, 4, {9, 9, 9}), PictureFormat::Png));
    exec(fmt::format("UPDATE storyboard_shot SET image_path = '{}', status = 'done' WHERE id = {}", path, id));
    return id;
  }
  // Polls the shot's newest task of `kind` until it leaves "pending" and
  // "running".
  ojson finished_task(std::int64_t shot, std::string_view kind) const {
    for (int attempt = 0; attempt < 24000; ++attempt) {
      ojson tasks = data("list_media_tasks_for_shot", {{"shotId", shot}, {"kind", kind}});
      if (!tasks.empty() && tasks[0]["status"] != "pending" && tasks[0]["status"] != "running") return tasks[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the task of shot " << shot << " did not finish";
    return {};
  }

  FakeVendor vendor;
  TempDir outside_{"quarnelle-rpc-generation"};
  std::int64_t work_ = new_work("雨夜");
  std::int64_t chapter_ = new_chapter(work_, "第一章", "林晓在雨夜里奔跑，青衫尽湿。");
};

TEST_F(GenerationTools, WritingAidsRunTheirTaskAndAnswerItsDraft) {
  chat_provider();
  const std::int64_t other_work = new_work("别的书");
  const std::int64_t other_chapter = new_chapter(other_work, "外章", "正文");
  struct Case {
    std::string tool;
    ojson args;
    std::string answer;  // what the model says
    std::string pointer;
    ojson expected;
  };
  const std::vector<Case> cases = {
      {"ai_review_chapter",
       {{"projectId", work_}, {"chapterId", chapter_}},
       R"([{"level":"warn","location":"第1段","issue":"节奏拖沓","suggestion":"删减"}])",
       "/0/issue",
       "节奏拖沓"},
      {"ai_check_consistency",
       {{"projectId", work_}, {"chapterId", chapter_}, {"providerId", nullptr}},
       R"([{"setting":"林晓","category":"角色","location":"第1段","issue":"发色不符","suggestion":"统一"}])",
       "/0/setting",
       "林晓"},
      {"ai_summarize_chapter", {{"chapterId", chapter_}}, "  林晓雨夜出逃。 ", "", {{"summary", "林晓雨夜出逃。"}}},
      {"ai_suggest_topics", nullptr, R"([{"title":"雨夜追凶","recommended":true}])", "/0/title", "雨夜追凶"},
      {"ai_generate_character",
       {{"name", " 林晓 "}},
       R"({"role":"主角","one_liner":"少年剑客"})",
       "",
       {{"role", "主角"},
        {"one_liner", "少年剑客"},
        {"appearance", ""},
        {"personality", ""},
        {"relations", ""},
        {"traits", ojson::array()},
        {"notes", ""}}},
      {"ai_suggest_settings",
       {{"premise", "少年剑客复仇"}, {"kinds", {"characters"}}},
       R"({"characters":[{"name":"林晓","role":"主角"}],"worldbuilding":[],"timeline":[]})",
       "/characters/0/name",
       "林晓"},
      {"ai_generate_worldbuilding",
       {{"term", "青州"}, {"projectId", work_}},
       R"({"category":"地理","term":"青州","description":"北地重镇"})",
       "/description",
       "北地重镇"},
      {"ai_generate_timeline_event", {{"label", "元年"}}, R"({"time_label":"元年","event":"立国"})", "/event", "立国"},
      {"ai_extract_settings",
       {{"text", "林晓握紧长剑。"}},
       R"({"characters":[],"worldbuilding":[{"category":"物品","term":"长剑","description":"林晓的剑"}],"timeline":[]})",
       "/worldbuilding/0/term",
       "长剑"},
      {"ai_suggest_blurb",
       {{"projectId", work_}},
       R"({"title":"雨夜剑","genre":"武侠","summary":"少年出逃。"})",
       "/title",
       "雨夜剑"},
      {"ai_generate_storyboard",
       {{"projectId", work_}, {"chapterId", chapter_}, {"instruction", "两镜"}},
       R"([{"scene":"雨夜街巷","action":"奔跑"}])",
       "/0/scene",
       "雨夜街巷"},
      {"ai_generate_character_prompt",
       {{"name", "林晓"}, {"traits", {"青衫"}}},
       "  白衣少年，持剑 ",
       "",
       {{"prompt", "白衣少年，持剑"}}},
      {"ai_generate_outline",
       {{"premise", "少年剑客复仇"}, {"chapterCount", 3}},
       "第1章 雨夜",
       "",
       {{"outline", "第1章 雨夜"}}},
  };
  for (const Case& c : cases) {
    vendor.set_default_reply(c.answer);
    const std::size_t before = vendor.request_count();
    ojson reply = data(c.tool, c.args);
    const ojson::json_pointer at(c.pointer);
    EXPECT_EQ(reply.contains(at) ? reply[at] : ojson(), c.expected) << c.tool << ": " << reply.dump();
    EXPECT_GT(vendor.request_count(), before) << c.tool;
  }
  EXPECT_EQ(text(fmt::format("SELECT summary FROM chapter WHERE id = {}", chapter_)), "林晓雨夜出逃。");
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM storyboard_shot WHERE chapter_id = {}", chapter_)), 0);
  // The outline streamed to the desktop front end while the caller waited.
  const auto outline_events = app.events->payloads("ai://outline-stream");
  ASSERT_FALSE(outline_events.empty());
  EXPECT_EQ(outline_events.back()["text"], "第1章 雨夜") << outline_events.back().dump();
  // The settings tool takes no outline of its own (the desktop's request does).
  vendor.set_default_reply(R"({"characters":[],"worldbuilding":[],"timeline":[]})");
  data("ai_suggest_settings", {{"premise", "少年剑客复仇"}, {"outline", "OUTLINE-FROM-ARGS"}});
  EXPECT_EQ(vendor.last_request().body.find("OUTLINE-FROM-ARGS"), std::string::npos);

  struct Refusal {
    std::string tool;
    ojson args;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {"ai_review_chapter", ojson::object(), "error: 缺少参数 projectId（整数）"},
      {"ai_check_consistency",
       {{"projectId", work_}, {"chapterId", other_chapter}},
       fmt::format("error: 参数无效: 章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId",
                   other_chapter, work_, other_work)},
      {"ai_generate_storyboard",
       {{"projectId", 9999}, {"chapterId", chapter_}},
       "notfound: 未找到: 作品 '9999' 不存在"},
      {"ai_generate_character", {{"name", "   "}}, "error: 缺少参数 name（非空字符串）"},
      {"ai_suggest_settings", {{"premise", 3}}, "error: 缺少参数 premise（非空字符串）"},
      {"ai_generate_worldbuilding", ojson::array(), "error: 缺少参数 term（非空字符串）"},
      {"ai_extract_settings", {{"text", ""}}, "error: 缺少参数 text（非空字符串）"},
      {"ai_suggest_blurb", {{"projectId", "1"}}, "error: 缺少参数 projectId（整数）"},
      {"ai_summarize_chapter", {{"chapterId", 9999}}, "notfound: 未找到: 章节 '9999' 不存在"},
      {"ai_generate_character_prompt",
       {{"name", "林晓"}, {"providerId", 9999}},
       "notfound: 未找到: 供应商 '9999' 不存在"},
      {"ai_generate_outline", {{"chapterCount", 3}}, "error: 缺少参数 premise（非空字符串）"},
      // A count beyond 32 bits is refused, never cut to its low bits (3).
      {"ai_suggest_topics",
       {{"idea", "雨夜"}, {"count", 4294967299}},
       "error: 参数 count 必须是不超过 4294967295 的非负整数"},
      {"ai_generate_outline",
       {{"premise", "少年剑客复仇"}, {"chapterCount", 4294967299}},
       "error: 参数 chapterCount 必须是不超过 4294967295 的非负整数"},
  };
  const std::size_t before = vendor.request_count();
  for (const Refusal& r : refusals) EXPECT_EQ(outcome(r.tool, r.args), r.expected) << r.tool;
  EXPECT_EQ(vendor.request_count(), before);
}

TEST_F(GenerationTools, StoryContextAndSellingPointDrafts) {
  exec(fmt::format("INSERT INTO character (project_id, name, role) VALUES ({}, '沈青', '师父')", work_));
  EXPECT_EQ(outcome("build_story_context", {{"projectId", "1"}}), "error: 缺少参数 projectId（作品 id）");
  const std::string full = data("build_story_context", {{"projectId", work_}, {"chapterId", chapter_}})["context"];
  EXPECT_NE(full.find("雨夜"), std::string::npos) << full;
  EXPECT_NE(full.find("沈青"), std::string::npos) << full;
  const std::string without_sheets = data(
      "build_story_context", {{"projectId", work_}, {"settingsBudget", 0}, {"includePreceding", nullptr}})["context"];
  EXPECT_EQ(without_sheets.find("沈青"), std::string::npos) << without_sheets;
  EXPECT_NE(without_sheets.find("【前文脉络】"), std::string::npos) << without_sheets;
  EXPECT_EQ(data("build_story_context", {{"projectId", 9999}}), ojson({{"context", ""}}));
  EXPECT_EQ(outcome("build_story_context", {{"projectId", work_}, {"settingsBudget", 4294967296}}),
            "error: 参数 settingsBudget 必须是不超过 4294967295 的非负整数");

  struct Refusal {
    ojson args;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {ojson::object(), "error: 缺少参数 sourceText（商品详情 / 页面文字，字符串）"},
      {{{"sourceText", 12}}, "error: 缺少参数 sourceText（商品详情 / 页面文字，字符串）"},
      {{{"sourceText", "x"}, {"providerId", "2"}}, "error: 参数 providerId 必须是整数"},
      {{{"sourceText", "x"}, {"productId", 1.5}}, "error: 参数 productId 必须是整数"},
      {{{"sourceText", "  "}}, "error: 参数无效: 请先粘贴商品详情或页面文字"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(outcome("extract_product_points", r.args), r.expected) << r.args.dump();

  chat_provider();
  vendor.set_default_reply(R"([{"text":"色号齐全","kind":"offer","evidence":"色号齐全"}])");
  ojson drafts = data("extract_product_points", {{"sourceText", "口红，色号齐全，持久不脱色。"}, {"projectId", work_}});
  ASSERT_EQ(drafts["drafts"].size(), 1u) << drafts.dump();
  EXPECT_EQ(drafts["drafts"][0]["text"], "色号齐全");
  EXPECT_EQ(drafts["drafts"][0]["unverified"], false);
  EXPECT_EQ(count("SELECT COUNT(*) FROM product_point"), 0);
}

TEST_F(GenerationTools, StoryboardImportPreviewsTextAndLocalTables) {
  const fs::path table = outside_.path() / "shots.csv";
  write_fixture_file(table, "画面,台词\n雨夜街巷,快跑\n城门,站住\n");
  const std::string read_only = new_token("只读", true);

  ojson from_text = data("parse_storyboard_import", {{"text", "雨夜街巷\n城门口"}, {"format", "prompts"}});
  EXPECT_EQ(from_text["format"], "prompts");
  EXPECT_EQ(from_text["shots"].size(), 2u) << from_text.dump();
  ojson from_file = data("parse_storyboard_import", {{"filePath", " \"" + table.string() + "\" "}});
  EXPECT_EQ(from_file["format"], "table");
  EXPECT_EQ(from_file["shots"].size(), 2u) << from_file.dump();
  EXPECT_EQ(data("parse_storyboard_import", {{"text", "雨夜"}, {"format", {{"blocks", nullptr}}}})["format"], "blocks");

  struct Case {
    ojson args;
    std::optional<std::string> token;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{{"filePath", table.string()}},
       read_only,
       "denied: 当前 token 为只读，不能通过 filePath 读取本机文件（该参数会把文件内容回给调用方）；请改用 text 参数传入内容"},
      // Blank once its quotes are gone: no file is read, so no refusal.
      {{{"filePath", "\"\""}}, read_only, "error: 参数无效: 没有可解析的内容：请粘贴文本或选择文件"},
      {{{"filePath", table.string()}, {"text", "雨夜"}}, std::nullopt, "error: 参数无效: text 与 file_path 只能二选一"},
      {{{"filePath", (outside_.path() / "shots.pdf").string()}},
       std::nullopt,
       "error: filePath 的文件类型不支持（只接受 csv / tsv / txt / xlsx / json / md）"},
      {{{"text", "雨夜"}, {"format", "csv"}},
       std::nullopt,
       "error: format 无效（auto / json / table / blocks / prompts）：unknown variant `csv`, expected one of `auto`, "
       "`json`, `table`, `blocks`, `prompts`"},
      {{{"text", "雨夜"}, {"promptsSplit", 1}},
       std::nullopt,
       "error: promptsSplit 无效（line / paragraph）：invalid type: integer `1`, expected enum PromptsSplit"},
      {{{"text", "雨夜"}, {"columnMap", "画面"}},
       std::nullopt,
       R"(error: columnMap 无效（[{"header":"...","field":"..."}]）：invalid type: string "画面", expected an array)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome("parse_storyboard_import", c.args, c.token), c.expected) << c.args.dump();
}

TEST_F(GenerationTools, ClipsVoiceOverAndPortraitsForShotsAndCharacters) {
  new_provider("video", vendor.url("/api/v3"), "video-model", "sk-video");
  new_provider("tts", vendor.url("/v1"), "FunAudioLLM/CosyVoice2-0.5B", "sk-tts");
  new_provider("image", vendor.url("/v1"), "img-model", "sk-img");
  chat_provider();
  const std::string png = padded(encode_fixture(solid_picture(8, 8, {1, 2, 3}), PictureFormat::Png), 2048);
  vendor.set_image(png);
  vendor.set_speech_audio("ID3-spoken");

  // A single clip answers while the vendor still renders; an earlier cancel
  // of the same shot does not stop the new job.
  const std::int64_t shot = shot_with_picture({{"narration", "雨声渐密"}});
  ok("cancel_shot_video", {{"shotId", shot}});
  ojson submitted = data("generate_shot_video", {{"shotId", shot}});
  EXPECT_EQ(submitted["status"], "running") << submitted.dump();
  EXPECT_EQ(submitted["result_path"], nullptr);
  EXPECT_FALSE(submitted.contains("result_absolute_path"));
  ojson clip = finished_task(shot, "video");
  EXPECT_EQ(clip["status"], "done") << clip.dump();
  EXPECT_TRUE(fs::exists(clip.value("result_absolute_path", ""))) << clip.dump();

  // The chapter batch skips the shot whose clip the user brought.
  const std::int64_t second = shot_with_picture({{"dialogue", "站住"}});
  const fs::path own_clip = outside_.path() / "own.MP4";
  ASSERT_FALSE(make_clip_file(own_clip).empty());
  ojson imported = data("import_shot_video", {{"shotId", second}, {"srcPath", own_clip.string()}});
  EXPECT_EQ(imported["kind"], "video");
  EXPECT_EQ(file_bytes(imported["result_absolute_path"].get<std::string>()), file_bytes(own_clip));
  ojson videos = data("generate_chapter_videos", {{"chapterId", chapter_}, {"overwrite", nullptr}});
  EXPECT_EQ(videos, ojson({{"ok", true},
                           {"skippedShotIds", {second}},
                           {"note",
                            "已提交本章逐镜图生视频任务，用 list_chapter_media_tasks 轮询 status / "
                            "result_absolute_path；skippedShotIds 为因已有自导入 / 静图成片视频而默认跳过的镜头"
                            "（overwrite=true 可覆盖）"}}));
  EXPECT_EQ(outcome("import_shot_video", {{"shotId", second}, {"srcPath", (outside_.path() / "a.gif").string()}}),
            "error: srcPath 的文件类型不支持（只接受 mp4 / mov / webm / mkv / m4v）");

  // Voice-over: one shot, the user's own file, then the chapter batch.
  ojson spoken = data("generate_shot_audio", {{"shotId", shot}});
  EXPECT_EQ(spoken["kind"], "tts");
  EXPECT_EQ(spoken["status"], "done");
  EXPECT_EQ(file_bytes(spoken["result_absolute_path"].get<std::string>()), "ID3-spoken");
  const fs::path own_audio = outside_.path() / "own.wav";
  write_fixture_file(own_audio, wav_second());
  ojson own = data("import_shot_audio", {{"shotId", second}, {"srcPath", own_audio.string()}});
  EXPECT_EQ(own["kind"], "tts");
  EXPECT_TRUE(fs::exists(own["result_absolute_path"].get<std::string>()));
  EXPECT_EQ(data("generate_chapter_audios", {{"chapterId", chapter_}, {"allowUnconfigured", true}}),
            ojson({{"ok", true},
                   {"skippedShotIds", {second}},
                   {"note",
                    "已提交本章逐镜配音任务，用 list_chapter_media_tasks 轮询；skippedShotIds "
                    "为因已有自导入配音而默认跳过的镜头（overwrite=true 可覆盖）"}}));

  // Voices: the catalogue, and a pick that is not stored.
  ojson voices = data("list_tts_voices", nullptr);
  ASSERT_GE(voices.size(), 2u);
  EXPECT_EQ(voices[0].size(), 3u);
  const std::string picked = voices[1]["id"];
  const std::int64_t character = data("create_character", {{"projectId", work_}, {"name", "林晓"}})["id"];
  vendor.set_default_reply(picked);
  EXPECT_EQ(data("recommend_character_voice", {{"characterId", character}}), ojson({{"voiceId", picked}}));
  EXPECT_EQ(text(fmt::format("SELECT COALESCE(voice_id, '') FROM character WHERE id = {}", character)), "");

  // The character's portrait.
  ojson portrait = data("generate_character_ref_image", {{"characterId", character}, {"promptOverride", "侧脸"}});
  const std::string stored = portrait["refImagePath"];
  EXPECT_TRUE(stored.starts_with("character_refs/")) << stored;
  EXPECT_EQ(portrait["absolutePath"], (app.data_dir() / stored).string());
  EXPECT_EQ(file_bytes(app.data_dir() / stored), png);
  EXPECT_EQ(outcome("generate_character_ref_image", {{"characterId", 9999}}), "notfound: 未找到: 角色 '9999' 不存在");
}

TEST_F(GenerationTools, ChapterBatchesWithoutAVendorOfTheirKindSayWhereToAddOne) {
  // A shot every batch would take: a prompt, a finished picture, a line to speak.
  shot_with_picture({{"imagePrompt", "雨夜长街"}, {"narration", "雨声渐密"}});
  chat_provider();  // a vendor of another kind does not count
  struct Batch {
    const char* name;
    ojson args;
    std::string message;
  };
  const std::vector<Batch> batches = {
      {"generate_chapter_images", {{"chapterId", chapter_}}, "尚未配置生图供应商，请在 设置 → 生图 添加并启用"},
      {"generate_chapter_videos", {{"chapterId", chapter_}}, "尚未配置视频供应商，请在 设置 → 视频 添加并启用"},
      // Allowing characters without a voice does not allow a missing vendor.
      {"generate_chapter_audios",
       {{"chapterId", chapter_}, {"allowUnconfigured", true}},
       "尚未配置配音供应商，请在 设置 → 配音 添加并启用"},
  };
  for (const Batch& batch : batches) {
    SCOPED_TRACE(batch.name);
    EXPECT_EQ(outcome(batch.name, batch.args), "error: " + batch.message);
    expect_error(app.invoke_as_window(batch.name, batch.args), "PROVIDER_NOT_CONFIGURED", batch.message);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
  EXPECT_EQ(data("list_chapter_media_tasks", {{"chapterId", chapter_}}), ojson::array());
  EXPECT_TRUE(app.events->payloads("storyboard://image-progress").empty());
}

TEST_F(GenerationTools, MediaFilesAndPackagesLeaveAndComeBack) {
  const std::int64_t shot = shot_with_picture();
  const std::string picture = fmt::format("storyboard_images/{}/{}/shot_{}.png", work_, chapter_, shot);
  const std::string out = (outside_.path() / "shot.png").string();
  EXPECT_EQ(data("export_media_file", {{"relPath", picture}, {"dest", out}}), ojson({{"ok", true}, {"dest", out}}));
  EXPECT_EQ(file_bytes(out), file_bytes(app.data_dir() / picture));

  struct Refusal {
    ojson args;
    std::string expected;
  };
  const std::vector<Refusal> refusals = {
      {ojson::object(), "error: 缺少参数 relPath（非空字符串）"},
      {{{"relPath", "notes/a.txt"}, {"dest", out}},
       "error: relPath 不是可导出的媒体文件（只支持图片 / 视频 / 音频产物）"},
      {{{"relPath", picture}, {"dest", (outside_.path() / "shot.jpg").string()}},
       "error: dest 的扩展名不允许（这个工具只能导出为 png）"},
      {{{"relPath", picture}, {"dest", out}}, "error: dest 指向的文件已存在，默认不覆盖；如需覆盖请传 overwrite=true"},
      {{{"relPath", "storyboard_images/missing.png"}, {"dest", (outside_.path() / "m.png").string()}},
       "notfound: 未找到: 文件不存在或已被删除"},
      {{{"relPath", "../app.db.png"}, {"dest", (outside_.path() / "db.png").string()}},
       "error: 参数无效: relPath 只能是媒体产物的相对路径（取自分镜的 image_path、媒体任务的 result_path 等，如 "
       "storyboard_images/…），不接受绝对路径或其它目录"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(outcome("export_media_file", r.args), r.expected) << r.args.dump();
  // A JPEG product may leave under either spelling.
  write_fixture_file(app.data_dir() / "storyboard_images/a.jpg", "JPEG");
  const std::string jpeg = (outside_.path() / "a.JPEG").string();
  EXPECT_EQ(outcome("export_media_file", {{"relPath", "storyboard_images/a.jpg"}, {"dest", jpeg}}), "ok");

  const std::string package = (outside_.path() / "雨夜.zip").string();
  data("export_project_package", {{"projectId", work_}, {"dest", package}});
  EXPECT_EQ(outcome("import_project_package", {{"src", (outside_.path() / "shot.png").string()}}),
            "error: src 的文件类型不支持（只接受 zip）");
  ojson restored = data("import_project_package", {{"src", package}});
  EXPECT_NE(restored["project_id"], work_);
  EXPECT_EQ(restored["title"], "雨夜");
  EXPECT_EQ(restored["chapters"], 1);
  EXPECT_EQ(restored["shots"], 1);
  EXPECT_EQ(data("list_chapters", {{"projectId", restored["project_id"]}}).size(), 1u);
}

}  // namespace
}  // namespace quarnelle::testing
