// Film variants: their parameters and records, the seeded film order, the
// fingerprints that tell a stale film, and renders through the queue with
// cancellation, against Debian's ffmpeg.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "film/media_fixtures.h"
#include "services/film_variant/render_registry.h"
#include "services/film_variant/variant_params.h"
#include "services/film_variant/variant_plan.h"
#include "services/film_variant/variant_status.h"
#include "services/media_tasks/media_tasks.h"
#include "shared/sha256.h"
#include "support/work_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::ojson;

// Runs parse_variant_params over a table, then checks the normalised form of accepted params and
// the limits on a variant's name and seed. The table's cases are independent of each other, so a
// new one can go in at any place.
TEST(VariantParams, ChecksInOrderWithTheirTexts) {
  struct Case {
    ojson params;
    std::string error;  // empty: accepted
  };
  // The pairs of close values mark where each limit lies. A volume of 1 passes and 1.01 does not;
  // a transition of 2 seconds passes and 2.01 does not. Modes are trimmed but keep their case, so
  // " none " is accepted and "None" refused, while the subtitle style " Yellow " passes with both
  // spaces and a capital. An empty transition name is accepted, but an empty subtitle style is an
  // error.
  const std::vector<Case> cases = {
      {ojson::object(), ""},
      {{{"version", 1}}, ""},
      {ojson::array(), "变体参数必须是 JSON 对象"},
      {"text", "变体参数必须是 JSON 对象"},
      {{{"version", 0}}, "变体参数版本 0 不存在（当前为 1）"},
      {{{"version", 2}}, "变体参数版本 2 高于本应用支持的 1，请升级应用后再用"},
      {{{"version", -1}}, "变体参数格式不对："},
      {{{"version", 1.5}}, "变体参数格式不对："},
      {{{"shuffle_shot_ids", "1,2"}}, "变体参数格式不对："},
      {{{"bgm", {{"mode", " none "}}}}, ""},
      {{{"bgm", {{"mode", "None"}}}}, "背景音乐模式「None」不存在，可选：inherit / none / file"},
      {{{"bgm", {{"mode", "file"}, {"path", "   "}}}}, "背景音乐选了「指定文件」却没有给文件路径"},
      {{{"bgm", {{"volume", 0}}}}, ""},
      {{{"bgm", {{"volume", 1}}}}, ""},
      {{{"bgm", {{"volume", 1.01}}}}, "背景音乐音量 1.01 超出范围（0–1）"},
      {{{"bgm", {{"volume", -0.01}}}}, "背景音乐音量 -0.01 超出范围（0–1）"},
      {{{"subtitle", {{"style", " Yellow "}}}}, ""},
      {{{"subtitle", {{"style", ""}}}}, "字幕样式「」不存在，可选：classic / yellow / box / emphasis"},
      {{{"transition", {{"name", ""}}}}, ""},
      {{{"transition", {{"name", "zoom"}}}}, "转场「zoom」不存在，可选：none / fade"},
      {{{"transition", {{"name", "none"}, {"secs", 0.09}}}}, "转场时长 0.09 秒超出范围（0.1–2 秒）"},
      {{{"transition", {{"secs", 2.01}}}}, "转场时长 2.01 秒超出范围（0.1–2 秒）"},
      {{{"transition", {{"secs", 2}}}}, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_variant_params(c.params);
    if (c.error.empty()) {
      // The text after << is evaluated only when the expectation fails, so error() is not read on
      // a successful result.
      EXPECT_TRUE(parsed) << c.params.dump() << ": " << parsed.error().text;
      continue;
    }
    // An assertion rather than an expectation, because the next two checks read error(), which
    // exists only when parsing failed.
    ASSERT_FALSE(parsed) << c.params.dump();
    EXPECT_EQ(parsed.error().kind, AppErrorKind::InvalidInput);
    // Compared as a prefix: for a badly typed field the table holds the text only up to its colon,
    // and the detail that follows is left open.
    EXPECT_TRUE(parsed.error().text.starts_with(c.error)) << c.params.dump() << ": " << parsed.error().text;
  }
  // Accepted params come back normalised. The repeated 3 in {3, 5, 3} is dropped, the Chinese
  // transition name becomes "fade", and the style is trimmed and matched without regard to case.
  auto normal = parse_variant_params({{"shuffle_shot_ids", {3, 5, 3}}, {"transition", {{"name", "叠化"}}},
                                      {"subtitle", {{"style", " Yellow "}}}});
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->shuffle_shot_ids, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(normal->transition_name, "fade");
  EXPECT_EQ(normal->subtitle_style, SubtitleStyle::Yellow);

  EXPECT_EQ(check_variant_name("  春天  ").value(), "春天");
  // The limit counts characters, not bytes: forty of these take 120 bytes in UTF-8 and still pass,
  // and one more is refused.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "字";
  EXPECT_TRUE(check_variant_name(forty));
  EXPECT_EQ(check_variant_name(forty + "字").error().text, "变体名称不能超过 40 个字");
  EXPECT_EQ(check_variant_name(" ").error().text, "变体名称不能为空");
  // 9007199254740991 is 2^53 - 1, up to which a double holds every integer exactly. It is the last
  // seed accepted; the next integer and negative seeds are refused.
  EXPECT_TRUE(check_variant_seed(9007199254740991));
  EXPECT_FALSE(check_variant_seed(9007199254740992));
  EXPECT_FALSE(check_variant_seed(-1));
}

TEST(VariantPlan, SeededOrderAndDigests) {
  std::uint64_t state = 0;
  // Pins the generator's first output from state 0, so that a change in the generator itself shows
  // here and not only as a different film order.
  EXPECT_EQ(splitmix64_next(state), 0xe220a8397b1dcdafull);
  // The exact order matters, not just that it is some permutation: a variant records its seed, and
  // a changed shuffle would give another film for the same seed. The arguments are the shots in
  // chapter order, the ids that may move, the seed and an optional opening shot.
  EXPECT_EQ(variant_film_order({1, 2, 3}, {1, 2, 3}, 0, std::nullopt), (std::vector<std::int64_t>{3, 1, 2}));
  // Only the shuffled positions change.
  for (std::uint64_t seed : {1ull, 7ull, 12345ull}) {
    // Shots 2 and 4 can only trade places with each other, so the result is either 1,2,3,4,5 or
    // 1,4,3,2,5. The checks below hold for both, whatever the seed.
    auto order = variant_film_order({1, 2, 3, 4, 5}, {2, 4}, seed, std::nullopt);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(order[2], 3);
    EXPECT_EQ(order[4], 5);
  }
  // A single shot in the shuffle has no other place to go, so the order stays as it was.
  EXPECT_EQ(variant_film_order({1, 2, 3}, {2}, 9, std::nullopt), (std::vector<std::int64_t>{1, 2, 3}));
  // The opening shot comes first, also when it is shuffled.
  EXPECT_EQ(variant_film_order({1, 2, 3}, {1, 2, 3}, 0, 2).front(), 2);

  // The digest of JSON null. The change tests below use the same value for a part that is absent,
  // such as a shot without audio or text.
  EXPECT_EQ(short_json_digest(nullptr), "74234e98afe7");
  // Keys are sorted at each depth while arrays keep their order, so [2,1] stays as it is. There is
  // no white space, Chinese text is left unescaped and the newline is written as an escape. Two
  // objects that differ only in key order therefore give the same text and the same digest.
  EXPECT_EQ(canonical_json({{"b", 1}, {"a", {{"d", "中\n"}, {"c", {2, 1}}}}}), R"({"a":{"c":[2,1],"d":"中\n"},"b":1})");
}

TEST(VariantPlan, LargeFilesAreSampledAndCached) {
  testing::TempDir dir{"film-fingerprint"};
  const std::string mib(1 << 20, 'x');
  std::string exact;
  for (int i = 0; i < 8; ++i) exact += mib;
  testing::write_file(dir / "exact.bin", exact);
  // exact.bin has 8 MiB and big.bin 9 MiB. The first is still hashed in full, the second is
  // sampled unless the last argument asks for the whole content.
  testing::write_file(dir / "big.bin", exact + mib);
  auto full = file_content_fingerprint(dir / "exact.bin", false);
  auto sampled = file_content_fingerprint(dir / "big.bin", false);
  auto whole = file_content_fingerprint(dir / "big.bin", true);
  ASSERT_TRUE(full && sampled && whole);
  // At 8 MiB the fingerprint equals the plain SHA-256 of the content even without asking for the
  // whole file.
  EXPECT_EQ(*full, sha256_hex(exact));
  EXPECT_NE(*sampled, *whole);
  // A touched file misses the cache and gives the same fingerprint.
  fs::last_write_time(dir / "big.bin", fs::last_write_time(dir / "big.bin") + std::chrono::seconds(5));
  EXPECT_EQ(file_content_fingerprint(dir / "big.bin", false), sampled);
  // A file that cannot be found gives an error, not the fingerprint of empty content.
  EXPECT_FALSE(file_content_fingerprint(dir / "missing.bin", false));
}

// fingerprint_changes takes the old fingerprint, the new one and the chapter's shot ids in order.
// That list turns an id into the shot number a person sees: with {7, 8}, shot 8 is called number
// 2.
TEST(VariantPlan, ChangeTexts) {
  const std::string null_digest = "74234e98afe7";
  // Builds one shot's entry. The cases vary only its id, visual and text; audio and type stay
  // equal so that they never add an entry of their own.
  auto shot = [&](std::int64_t id, std::string visual, std::string text = "t") {
    return ojson{{"id", id}, {"visual", visual}, {"audio", null_digest}, {"type", "a"}, {"text", text}};
  };
  const ojson base = {{"fit", "f"}, {"subtitle", "s"}, {"transition", "t"}, {"bgm", "b"},
                      {"shots", {shot(1, "v1"), shot(2, "v2")}}};
  ojson changed = base;
  changed["shots"][1]["visual"] = "new";
  // Only shot 2 differs, and only in its visual. It stands second in {1, 2}, so the single entry
  // names the picture of shot 2.
  EXPECT_EQ(fingerprint_changes(base, changed, {1, 2}), (std::vector<std::string>{"第 2 镜的画面"}));
  changed = base;
  changed["bgm"] = "other";
  changed["shots"] = {shot(2, "v2"), shot(1, "v1"), shot(3, "v3")};
  // Shots 1 and 2 are in both films and are matched by id, so having moved does not count as a
  // changed picture; it gives the one entry about order. The entries come in a fixed sequence:
  // film-wide settings, shots new to the film, then the order.
  EXPECT_EQ(fingerprint_changes(base, changed, {1, 2, 3}),
            (std::vector<std::string>{"背景音乐（文件内容或音量）", "新进成片：第 3 镜", "镜头顺序"}));
  // New shots throughout: compared by position.
  changed = base;
  changed["shots"] = {shot(7, "v1"), shot(8, "x")};
  // The first segment has "v1" on both sides and is not mentioned. The second went from "v2" to
  // "x", and its entry gives both the place in the film and the shot's number in the chapter.
  EXPECT_EQ(fingerprint_changes(base, changed, {7, 8}), (std::vector<std::string>{"成片第 2 段（第 2 镜）的画面"}));
  // Switching subtitles on names the switch, not every shot's text.
  ojson off = base;
  off["subtitle"] = null_digest;
  off["shots"] = {shot(1, "v1", null_digest), shot(2, "v2", null_digest)};
  // The subtitle part and both shots' texts all go from the null digest to a real one, yet the
  // result is a single entry.
  EXPECT_EQ(fingerprint_changes(off, base, {1, 2}), (std::vector<std::string>{"字幕开关 / 样式"}));
  // Ten changed shots: eight entries and a count of the rest.
  ojson many = base, many_changed = base;
  many["shots"] = ojson::array();
  many_changed["shots"] = ojson::array();
  for (int i = 1; i <= 10; ++i) {
    many["shots"].push_back(shot(i, "a"));
    many_changed["shots"].push_back(shot(i, "b"));
  }
  auto limited = fingerprint_changes(many, many_changed, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(limited.size(), 9u);
  EXPECT_EQ(limited.back(), "等另外 2 项");
}

// Gives each test a work with one chapter. Shots are inserted with SQL, clips are real files
// recorded as finished media tasks, and variants are made through the same commands the tests
// examine.
class FilmVariants : public testing::WorkTest {
 protected:
  void SetUp() override {
    project = new_work("变体测试");
    chapter = new_chapter(project, "第一章");
  }
  std::int64_t add_shot(std::string_view shot_type, bool with_clip) {
    // The number of shots in the whole table serves as the next zero-based position. That is right
    // only while a test keeps its shots in one chapter and deletes none.
    const std::int64_t order = count("SELECT COUNT(*) FROM storyboard_shot");
    exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type) "
                     "VALUES ({}, {}, {}, {}, '{}')",
                     project, chapter, order + 1, order, shot_type));
    const std::int64_t id = count("SELECT MAX(id) FROM storyboard_shot");
    if (with_clip) give_clip(id, "a");
    return id;
  }
  // Calling this again for a shot with another tag adds a newer finished video task, which is how
  // a test replaces a clip. The tag is part of the file name, so the earlier file is not
  // overwritten. The function returns void because gtest's ASSERT macros require it.
  void give_clip(std::int64_t shot, std::string_view tag) {
    const std::string rel = fmt::format("storyboard_videos/{}/clip_{}_{}.mp4", project, shot, tag);
    // Each tag gives other bytes: equal content would rightly count as unchanged.
    testing::make_test_clip(app.data_dir() / rel, 720, 1280, tag == "a" ? 0.5 : 0.7);
    auto task = insert_media_task(app.state(), shot, "video", std::nullopt);
    ASSERT_TRUE(task);
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  // Keys in `extra` are added to the defaults or replace them at the top level. Variants made here
  // all share one name, which the commands allow.
  std::int64_t new_variant(const ojson& extra = ojson::object()) {
    ojson input = {{"project_id", project}, {"chapter_id", chapter}, {"name", "变体"}};
    input.update(extra);
    return ok("create_film_variant", {{"input", input}})["id"].get<std::int64_t>();
  }
  // Asks the app's render registry, not the film_task table, so it tells what is queued or running
  // at this moment.
  std::string queue_state(std::int64_t variant) {
    return film_render_registry(*app.handle()).queue_state(variant);
  }

  std::int64_t project = 0;
  std::int64_t chapter = 0;
};

TEST_F(FilmVariants, RecordsAndTheirLimits) {
  const std::int64_t shot = add_shot("中景", false);
  expect_error(call("create_film_variant", {{"input", {{"project_id", project}}}}), "INVALID_INPUT",
               "参数无效: 缺少章节 id");
  auto created = ok("create_film_variant", {{"input", {{"project_id", project}, {"chapter_id", chapter},
                                                       {"name", " 甲 "}, {"seed", 42}}}});
  EXPECT_EQ(created["name"], "甲");
  // Params that were not given are stored as the current version alone; compare the explicit empty
  // object below, which stays empty.
  EXPECT_EQ(created["params"].dump(), R"({"version":1})");
  EXPECT_EQ(created["seed"], 42);
  const std::int64_t id = created["id"].get<std::int64_t>();

  // An update that carries only a name leaves the params and the seed untouched.
  auto renamed = ok("update_film_variant", {{"id", id}, {"input", {{"name", "乙"}}}});
  EXPECT_EQ(renamed["params"].dump(), R"({"version":1})");
  EXPECT_EQ(renamed["seed"], 42);
  // Of the two ids the existing shot is fine, so the message counts one and lists only 999.
  expect_error(call("update_film_variant", {{"id", id}, {"input", {{"params", {{"shuffle_shot_ids", {shot, 999}}}}}}}),
               "INVALID_INPUT",
               "参数无效: 可乱序镜头里有 1 个镜头已删除或不在本章（分镜 id 999），请把它们从可乱序镜头里移除后再保存");
  auto unseeded = ok("create_film_variant", {{"input", {{"project_id", project}, {"chapter_id", chapter},
                                                        {"name", "丙"}, {"params", ojson::object()}}}});
  EXPECT_EQ(unseeded["params"].dump(), "{}");
  // A seed the app picks itself keeps to the same upper limit as one that is passed in.
  EXPECT_LE(unseeded["seed"].get<std::int64_t>(), 9007199254740991);

  // Two variants exist already, and i from 2 to 49 adds 48 more, which makes the 50 a chapter may
  // have. The next one is refused until one has been deleted.
  for (int i = 2; i < 50; ++i) new_variant();
  expect_error(call("create_film_variant", {{"input", {{"project_id", project}, {"chapter_id", chapter}, {"name", "多"}}}}),
               "INVALID_INPUT", "参数无效: 每章最多 50 个变体，请先删掉不用的");
  ok("delete_film_variant", {{"id", id}});
  new_variant();
  expect_error(call("delete_film_variant", {{"id", id}}), "NOT_FOUND", "未找到: 变体 '" + std::to_string(id) + "' 不存在");
  EXPECT_EQ(ok("list_film_variants", {{"chapterId", chapter}}).size(), 50u);
  // Cancelling a variant with no render, here even a deleted one, answers false and is not an
  // error.
  EXPECT_FALSE(ok("cancel_variant_film", {{"variantId", id}}).get<bool>());
}

// Params nesting `depth` levels in all, the params object being the first.
ojson params_nested(std::size_t depth) {
  ojson inner = ojson::array();
  // The object is level 1 and the innermost array the last level. For a depth of 256 the loop
  // wraps 254 times, giving 255 arrays inside the object.
  for (std::size_t level = 2; level < depth; ++level) inner = ojson::array({std::move(inner)});
  return {{"version", 1}, {"notes", std::move(inner)}};
}

// Tries both sides of the nesting limit through creating and through updating, and reads the
// accepted params back from the list.
TEST_F(FilmVariants, ParamsMayNestAsDeepAsStoredJsonIsRead) {
  const std::string refused = "参数无效: 变体参数格式不对：nesting deeper than 256 levels";
  const auto stored_params = [&](std::int64_t id) {
    for (const ojson& listed : ok("list_film_variants", {{"chapterId", chapter}}))
      if (listed["id"] == id) return listed["params"];
    // A variant missing from the list gives null, which equals none of the expected objects, so
    // the comparison fails.
    return ojson();
  };
  const std::int64_t kept = new_variant();
  for (std::string_view command : {"create_film_variant", "update_film_variant"}) {
    // The accepted depth has to come first: the last check of the test relies on `kept` already
    // holding the 256-level params when the 257-level update is refused.
    for (std::size_t depth : {256u, 257u}) {
      const ojson params = params_nested(depth);
      ojson args = {{"input", {{"project_id", project}, {"chapter_id", chapter}, {"name", "深"}, {"params", params}}}};
      // An update names its variant by id and sends only the params, so the arguments are replaced
      // altogether.
      if (command == "update_film_variant") args = {{"id", kept}, {"input", {{"params", params}}}};
      CommandReply reply = call(command, args);
      if (depth > 256) {
        expect_error(reply, "INVALID_INPUT", refused);
        continue;
      }
      ASSERT_EQ(reply.kind, CommandReplyKind::ok) << command << " " << depth;
      // Read back as the object it was, not as a string.
      EXPECT_EQ(stored_params(reply.value["id"].get<std::int64_t>()), params) << command;
    }
  }
  // The refused update left the accepted params in place.
  EXPECT_EQ(stored_params(kept), params_nested(256));
}

// Renders a variant for real, finds it up to date, then replaces one clip and expects the list to
// call the film stale and name that shot.
TEST_F(FilmVariants, ARenderedFilmGoesStaleWhenAShotChanges) {
  const std::int64_t first = add_shot("中景", true);
  add_shot("中景", true);
  const std::int64_t variant = new_variant({{"params", {{"transition", {{"name", "none"}}}}}});

  // The command answers only when the render is over, so the reply already holds the finished task
  // and its path.
  auto task = ok("generate_variant_film", {{"variantId", variant}});
  EXPECT_EQ(task["status"], "done");
  EXPECT_EQ(task["variant_id"], variant);
  const std::string path = task["result_path"].get<std::string>();
  EXPECT_TRUE(path.starts_with(fmt::format("storyboard_films/{}/{}/variants/{}/film_", project, chapter, variant)));
  // The task id in the file name keeps the films of separate renders of one variant apart.
  EXPECT_TRUE(path.ends_with(fmt::format("_t{}.mp4", task["id"].get<int>())));
  EXPECT_EQ(testing::probe_media(app.data_dir() / path).streams[0].frames, 150);
  auto progress = app.events->payloads("film://variant-progress");
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0].dump(),
            fmt::format(R"({{"variantId":{},"taskId":{},"phase":"mux","current":0,"total":2}})", variant, task["id"].get<int>()));

  auto rows = ok("list_variant_films", {{"chapterId", chapter}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["queue_state"], "idle");
  EXPECT_EQ(rows[0]["stale"], false);
  // For a film that is up to date the key is left out altogether, not sent as an empty list.
  EXPECT_FALSE(rows[0].contains("stale_changes"));

  give_clip(first, "b");  // a new clip for the first shot
  rows = ok("list_variant_films", {{"chapterId", chapter}});
  EXPECT_EQ(rows[0]["stale"], true);
  EXPECT_EQ(rows[0]["stale_changes"].dump(), R"(["第 1 镜的画面"])");
  // The render's work folder, named after the chapter and the variant, is gone once the film is
  // done.
  EXPECT_FALSE(fs::exists(app.data_dir() / "film_work" / fmt::format("{}_v{}", chapter, variant)));
}

// Holds one render running and a second one queued, checks what is refused meanwhile, then cancels
// both and looks for anything left in the registry, the database and the work folder.
TEST_F(FilmVariants, CancelWhileQueuedOrRenderingLeavesNothingRunning) {
  for (int i = 0; i < 3; ++i) add_shot("全景", true);
  const std::int64_t a = new_variant();
  const std::int64_t b = new_variant();

  CommandReply first, second;
  // The command blocks until its render ends, so each call gets a thread of its own. The replies
  // are written by those threads and may be read only after the join.
  std::thread render_a([&] { first = call("generate_variant_film", {{"variantId", a}}); });
  // A has to be rendering before B is submitted; otherwise B could be the one that runs and A the
  // one that waits.
  ASSERT_TRUE(app.events->wait_for("film://variant-progress", 1));  // A renders its first shot
  std::thread render_b([&] { second = call("generate_variant_film", {{"variantId", b}}); });
  while (queue_state(b) != "queued") std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(queue_state(a), "running");
  expect_error(call("generate_variant_film", {{"variantId", a}}), "INVALID_INPUT",
               "参数无效: 变体「变体」正在渲染或排队中，请等它结束或先取消");
  expect_error(call("delete_film_variant", {{"id", b}}), "INVALID_INPUT",
               "参数无效: 变体「变体」正在渲染或排队中，请先取消再删除");

  // B is cancelled first, while A still holds the renderer. The other way round, ending A would
  // let B start. B's call returns without waiting for A: the cancel of A after the join still
  // answers true, so A was active all along.
  EXPECT_TRUE(ok("cancel_variant_film", {{"variantId", b}}).get<bool>());
  render_b.join();
  expect_error(second, "CANCELLED", "已取消");
  EXPECT_TRUE(ok("cancel_variant_film", {{"variantId", a}}).get<bool>());
  render_a.join();
  expect_error(first, "CANCELLED", "已取消");

  EXPECT_EQ(queue_state(a), "idle");
  EXPECT_EQ(queue_state(b), "idle");
  EXPECT_EQ(count("SELECT COUNT(*) FROM film_task WHERE status IN ('pending', 'running')"), 0);
  // Both count, so the variant that never left the queue also has a task row, and a cancelled film
  // is stored as failed with the cancel text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM film_task WHERE status = 'failed' AND error = '已取消'"), 2);
  // is_empty throws when the path does not exist, so this also requires the work folder itself to
  // be there.
  EXPECT_TRUE(fs::is_empty(app.data_dir() / "film_work"));
  auto rows = ok("list_variant_films", {{"chapterId", chapter}});
  EXPECT_EQ(rows[0]["latest"]["status"], "failed");
  EXPECT_TRUE(rows[0]["latest_done"].is_null());
  // Staleness has three values: with no finished film there is nothing to compare, so it is null
  // and neither true nor false.
  EXPECT_TRUE(rows[0]["stale"].is_null());
}

}  // namespace
}  // namespace quarnelle

namespace quarnelle {
namespace {

// Has no set-up of its own; each test creates the works it needs.
class FilmOptions : public testing::WorkTest {};

// Reads the subtitle options with burning off and then on. The order of the queries matters,
// because the first one made with burning on also puts the font in place.
TEST_F(FilmOptions, SubtitleOptionsFollowTheContentType) {
  const std::int64_t novel = new_work("小说");
  auto options = ok("get_film_subtitle_options", {{"projectId", novel}});
  // Comparing the whole dump also pins the order of the keys, which ordered_json keeps as
  // inserted. While burning is off the query neither prepares the font nor finds out whether the
  // filter exists.
  EXPECT_EQ(options.dump(),
            R"({"content_type":"novel","burn_key":"film_subtitle_burn_novel","burn":false,"burn_is_default":true,)"
            R"("style_key":"film_subtitle_style","style":"classic","styles":[{"value":"classic","label":"白字黑描边（推荐）"},)"
            R"({"value":"yellow","label":"黄字黑描边"},{"value":"box","label":"半透明黑底条"},)"
            R"({"value":"emphasis","label":"大字居中强调"}],"font_ready":false,"font_rewritten":false,"font_error":null,)"
            R"("filter_status":"unknown"})");
  // The stored settings are read leniently: " On " counts as true and "BOX" as the style box.
  ok("set_config", {{"key", "film_subtitle_burn_novel"}, {"value", " On "}});
  ok("set_config", {{"key", "film_subtitle_style"}, {"value", "BOX"}});
  options = ok("get_film_subtitle_options", {{"projectId", novel}});
  EXPECT_EQ(options["burn"], true);
  EXPECT_EQ(options["burn_is_default"], false);
  EXPECT_EQ(options["style"], "box");
  EXPECT_EQ(options["font_ready"], true);
  // True for the query that wrote the font. The next query finds it in place and answers false.
  EXPECT_EQ(options["font_rewritten"], true);
  EXPECT_EQ(options["filter_status"], "available");
  EXPECT_EQ(ok("get_film_subtitle_options", {{"projectId", novel}})["font_rewritten"], false);
  expect_error(call("get_film_subtitle_options", {{"projectId", 999}}), "NOT_FOUND", "未找到: 作品 '999' 不存在");
}

// Imports a music file, lets both the work and a variant refer to it, and checks that the work's
// list shows it once and leaves out files that do not belong there.
TEST_F(FilmOptions, MusicFilesOfAWork) {
  const std::int64_t work = new_work("配乐");
  const std::int64_t other = new_work("别的作品");
  // The capital extension is deliberate input: the imported copy has to end in .mp3.
  const fs::path source = app.data_dir().parent_path() / "song.MP3";
  testing::write_file(source, "music");
  const std::string imported = ok("import_variant_bgm", {{"projectId", work}, {"srcPath", source.string()}});
  EXPECT_TRUE(imported.starts_with(fmt::format("project_bgm/{}_", work)));
  EXPECT_TRUE(imported.ends_with(".mp3"));
  // Two files the list must pass over: one whose name starts with another work's id, and one with
  // this work's id that is not audio.
  testing::write_file(app.data_dir() / fmt::format("project_bgm/{}_0.wav", other), "x");
  testing::write_file(app.data_dir() / fmt::format("project_bgm/{}_notes.txt", work), "x");
  exec(fmt::format("UPDATE project SET bgm_path = '{}' WHERE id = {}", imported, work));
  const std::int64_t chapter = new_chapter(work, "一");
  ok("create_film_variant", {{"input", {{"project_id", work}, {"chapter_id", chapter}, {"name", "v"},
                                        {"params", {{"bgm", {{"mode", "file"}, {"path", imported}}}}}}}});

  auto files = ok("list_project_bgm_files", {{"projectId", work}});
  // The imported file is known from the folder, from the work's own setting and from the variant's
  // params, and still counts once.
  ASSERT_EQ(files.size(), 1u) << files.dump();
  EXPECT_EQ(files[0]["path"], imported);
  EXPECT_EQ(files[0]["is_project_bgm"], true);
  expect_error(call("import_variant_bgm", {{"projectId", work}, {"srcPath", "/nonexistent.mp3"}}), "INVALID_INPUT",
               "参数无效: 背景音乐文件不存在");
}

}  // namespace
}  // namespace quarnelle
