// Film covers: title layout, frame times, the rendered PNG and where it is
// kept; and the export of variant films with their covers.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "film/media_fixtures.h"
#include "services/cover/film_cover.h"
#include "services/film_variant/variant_export.h"
#include "services/media_tasks/media_tasks.h"
#include "support/work_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::ojson;

// 画 takes three bytes in UTF-8, so the cases built from it show that the limits count characters:
// han(30) fits although it is 90 bytes long.
std::string han(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "画";
  return out;
}

TEST(CoverLayout, TitlesFitAtMostThreeLines) {
  struct Case {
    std::string title;
    CoverStyle style;
    std::vector<std::string> lines;
    std::string error;
  };
  // Lines are evened out, not filled in turn: 27 characters become 9 + 9 + 9 rather than 10 + 10 +
  // 7, and 17 in the Center style become 5 + 6 + 6. At ten to a line, 31 needs a fourth line and
  // is refused. A title of emoji alone is no error and gives no lines.
  const std::vector<Case> cases = {
      {han(10), CoverStyle::Top, {han(10)}, ""},
      {han(20), CoverStyle::Top, {han(10), han(10)}, ""},
      {han(27), CoverStyle::Top, {han(9), han(9), han(9)}, ""},
      {han(30), CoverStyle::Top, {han(10), han(10), han(10)}, ""},
      {han(17), CoverStyle::Center, {han(5), han(6), han(6)}, ""},
      {"😀🎉", CoverStyle::Top, {}, ""},
      {han(31), CoverStyle::Top, {},
       "标题太长：按「顶部大标题（白字描边）」排需要约 4 行，封面最多 3 行（每行约 10 字），请缩短标题或换个样式"},
      {han(201), CoverStyle::Top, {}, "标题太长（超过 200 字），请缩短"},
  };
  for (const auto& c : cases) {
    auto lines = layout_cover_title(c.title, c.style);
    // An empty error text marks a row that succeeds; empty lines could not serve for that, as the
    // emoji row succeeds with none.
    if (c.error.empty()) {
      ASSERT_TRUE(lines) << c.title << ": " << lines.error().text;
      EXPECT_EQ(*lines, c.lines) << c.title;
    } else {
      ASSERT_FALSE(lines) << c.title;
      EXPECT_EQ(lines.error().text, c.error);
    }
  }
  // Parsing trims blanks and ignores case; an unknown or empty name falls back to Top without an
  // error.
  EXPECT_EQ(parse_cover_style(" Center "), CoverStyle::Center);
  EXPECT_EQ(parse_cover_style("neon"), CoverStyle::Top);
  EXPECT_EQ(parse_cover_style(""), CoverStyle::Top);
}

TEST(CoverLayout, FrameTimesAndGrabs) {
  // With no time asked for, the middle of the clip is taken (4.0 / 2 = 2.0). A time outside the
  // clip moves to the nearer end, so 9.0 gives 4.0 and -1.0 gives 0.0. With the length unknown,
  // 1.5 stays as it is.
  EXPECT_EQ(cover_frame_time(std::nullopt, 4.0), 2.0);
  EXPECT_EQ(cover_frame_time(9.0, 4.0), 4.0);
  EXPECT_EQ(cover_frame_time(-1.0, 4.0), 0.0);
  EXPECT_EQ(cover_frame_time(1.5, std::nullopt), 1.5);
  EXPECT_EQ(cover_frame_time(std::nullopt, std::nullopt), 0.0);
  // The start is passed in milliseconds. -ss and -t stand before -i, which makes them input
  // options: ffmpeg seeks first and then reads one second from there.
  EXPECT_EQ(cover_grab_args(2500, "/a.mp4", 1.0),
            (std::vector<std::string>{"-ss", "2.500", "-t", "1.000", "-i", "/a.mp4"}));
  EXPECT_EQ(showinfo_pts_times("[Parsed_showinfo_1 @ 0x5] n:   0 pts:      0 pts_time:0       duration:512\n"
                               "[Parsed_showinfo_1 @ 0x5] n:   1 pts:    512 pts_time:0.0333333 duration:512\n"
                               "[other] n: x pts: 1 pts_time:1\n"),
            (std::vector<double>{0.0, 0.0333333}));
}

// The answers' key order and which keys are null or left out.
TEST(CoverRecords, ShotOptionsAndExportItemsKeepTheirKeys) {
  // A missing value is written as null, except the error, which is left out unless set. Comparing
  // dumped text rather than objects is what makes the key order count.
  const std::vector<std::pair<ojson, std::string>> cases = {
      {ojson(CoverShotOption{7, 2, "镜 2", true, false, 1.5}),
       R"({"shot_id":7,"index":2,"label":"镜 2","has_video":true,"has_image":false,"video_secs":1.5})"},
      {ojson(CoverShotOption{7, 2, "镜 2", false, true, std::nullopt}),
       R"({"shot_id":7,"index":2,"label":"镜 2","has_video":false,"has_image":true,"video_secs":null})"},
      {ojson(VariantExportResult{"/out", {}}), R"({"dest_dir":"/out","items":[]})"},
      {ojson(VariantExportResult{"/out", {{3, "A", "a.mp4", "a.png", false, std::nullopt},
                                          {4, "B", "b.mp4", std::nullopt, std::nullopt, "失败"}}}),
       R"({"dest_dir":"/out","items":[)"
       R"({"variant_id":3,"variant_name":"A","film_name":"a.mp4","cover_name":"a.png","stale":false},)"
       R"({"variant_id":4,"variant_name":"B","film_name":"b.mp4","cover_name":null,"stale":null,"error":"失败"}]})"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.dump(), text);
}

// Each test starts with one work, one chapter and one shot that has a finished two-second video.
class Covers : public testing::WorkTest {
 protected:
  void SetUp() override {
    project = new_work("封面测试");
    chapter = new_chapter(project, "第一章");
    exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, shot_type, dialogue) "
                     "VALUES ({}, {}, 1, 0, '中景', '开场白')",
                     project, chapter));
    shot = count("SELECT MAX(id) FROM storyboard_shot");
    // The path is relative to the data folder, and the same string places the file and is recorded
    // as the task's result; if the two differed, the shot would point at a file that is not there.
    const std::string rel = fmt::format("storyboard_videos/{}/clip.mp4", project);
    testing::make_test_clip(app.data_dir() / rel, 720, 1280, 2.0);
    auto task = insert_media_task(app.state(), shot, "video", std::nullopt);
    ASSERT_TRUE(task);
    ASSERT_TRUE(complete_media_task(app.state(), *task, rel));
  }
  std::int64_t project = 0, chapter = 0, shot = 0;
};

TEST_F(Covers, AShotFrameWithATitleIsKeptAsTheWorksOnlyCover) {
  auto options = ok("get_film_cover_options", {{"projectId", project}, {"chapterId", chapter}});
  EXPECT_EQ(options["default_title"], "封面测试");
  ASSERT_EQ(options["shots"].size(), 1u);
  EXPECT_EQ(options["shots"][0]["label"], "开场白");
  EXPECT_EQ(options["shots"][0]["has_video"], true);
  EXPECT_NEAR(options["shots"][0]["video_secs"].get<double>(), 2.0, 0.1);

  // 9 seconds lies past the end of the two-second clip and must not fail the request. Taking the
  // emoji out leaves blanks between 章 and 开, which have to go too.
  auto first = ok("generate_film_cover", {{"req", {{"project_id", project}, {"source", "shot"}, {"shot_id", shot},
                                                   {"at_secs", 9}, {"title", "第一章 😀 开始"}}}});
  EXPECT_EQ(first["title_lines"].dump(), R"(["第一章开始"])");  // no space between two CJK characters
  EXPECT_EQ(first["notice"], "标题里的 emoji 已去掉（封面字体不含 emoji）");
  EXPECT_TRUE(first["data_url"].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));
  const fs::path first_file = app.data_dir() / first["rel_path"].get<std::string>();
  auto facts = testing::probe_media(first_file);
  EXPECT_EQ(facts.streams[0].width, 1080);
  EXPECT_EQ(facts.streams[0].height, 1920);

  testing::make_picture(app.data_dir().parent_path() / "mine.png", 300, 200);
  // Making the next cover removes the earlier one but must leave a file in the same folder that is
  // no cover alone.
  testing::write_file(app.data_dir() / fmt::format("storyboard_films/{}/cover/notes.txt", project), "kept");
  auto second = ok("generate_film_cover", {{"req", {{"project_id", project}, {"source", "file"},
                                                    {"file_path", (app.data_dir().parent_path() / "mine.png").string()}}}});
  EXPECT_TRUE(second["notice"].is_null());
  EXPECT_FALSE(fs::exists(first_file));
  EXPECT_TRUE(fs::exists(app.data_dir() / second["rel_path"].get<std::string>()));
  EXPECT_TRUE(fs::exists(app.data_dir() / fmt::format("storyboard_films/{}/cover/notes.txt", project)));
  EXPECT_TRUE(fs::is_empty(app.data_dir() / "film_work"));

  expect_error(call("generate_film_cover", {{"req", {{"project_id", project}, {"source", "url"}}}}), "INVALID_INPUT",
               "参数无效: 未知的封面来源「url」（shot / file）");
  const fs::path dest = app.data_dir().parent_path() / "out.png";
  ok("export_film_cover", {{"projectId", project}, {"relPath", second["rel_path"]}, {"dest", dest.string()}});
  EXPECT_EQ(testing::read_file(dest), testing::read_file(app.data_dir() / second["rel_path"].get<std::string>()));
  // The path that was just exported is refused under another work's id, so one work cannot export
  // another's cover.
  expect_error(call("export_film_cover", {{"projectId", project + 1}, {"relPath", second["rel_path"]}, {"dest", dest.string()}}),
               "INVALID_INPUT", "参数无效: 封面路径非法（只接受本作品刚生成的封面）");
}

TEST_F(Covers, VariantFilmsAreExportedUnderNamesThatReplaceNothing) {
  auto make_variant = [&](std::string_view name) {
    return ok("create_film_variant", {{"input", {{"project_id", project}, {"chapter_id", chapter}, {"name", name}}}})["id"]
        .get<std::int64_t>();
  };
  // Names that differ just in letter case would be one file on a file system that ignores case, so
  // the export has to number one of them.
  const std::int64_t upper = make_variant("A");
  const std::int64_t lower = make_variant("a");
  ok("generate_variant_film", {{"variantId", upper}});
  ok("generate_variant_film", {{"variantId", lower}});
  const fs::path dest = app.data_dir().parent_path() / "exports";
  fs::create_directories(dest);
  // The doubled id must give one item, so three ids come back as two, and the blanks around the
  // folder are trimmed in the answer.
  ojson req = {{"project_id", project}, {"chapter_id", chapter}, {"variant_ids", {upper, upper, lower}},
               {"dest_dir", "  " + dest.string() + " "}, {"dry_run", true}, {"with_cover", true}};
  auto dry = ok("export_variant_films", {{"req", req}});
  EXPECT_EQ(dry["dest_dir"], dest.string());
  ASSERT_EQ(dry["items"].size(), 2u);
  EXPECT_EQ(dry["items"][0]["film_name"], "封面测试_第一章_A.mp4");
  EXPECT_EQ(dry["items"][1]["film_name"], "封面测试_第一章_a_2.mp4");  // names differ beyond letter case
  EXPECT_EQ(dry["items"][1]["stale"], false);

  // A cover of that name alone moves the first item on.
  testing::write_file(dest / "封面测试_第一章_A_封面.png", "already here");
  dry = ok("export_variant_films", {{"req", req}});
  // Film and cover share one number, so the taken cover name pushes the film to _2 as well,
  // although A.mp4 itself is free. With the plain A no longer used by this batch, the second item
  // keeps its name without a number.
  EXPECT_EQ(dry["items"][0]["film_name"], "封面测试_第一章_A_2.mp4");
  EXPECT_EQ(dry["items"][0]["cover_name"], "封面测试_第一章_A_2_封面.png");
  EXPECT_EQ(dry["items"][1]["film_name"], "封面测试_第一章_a.mp4");
  EXPECT_FALSE(fs::exists(dest / "封面测试_第一章_A_2.mp4"));

  // Nothing in the folder has changed since the last dry run, so the real run must arrive at the
  // same names.
  req["dry_run"] = false;
  req["cover_title"] = "变体";
  auto done = ok("export_variant_films", {{"req", req}});
  // An item can carry its own error inside an answer that succeeds as a whole, so ok() alone would
  // not show a failed export.
  EXPECT_FALSE(done["items"][0].contains("error")) << done.dump();
  EXPECT_TRUE(fs::exists(dest / "封面测试_第一章_A_2.mp4"));
  EXPECT_TRUE(fs::exists(dest / "封面测试_第一章_a_封面.png"));
  EXPECT_EQ(testing::read_file(dest / "封面测试_第一章_A_封面.png"), "already here");
  EXPECT_TRUE(fs::is_empty(app.data_dir() / "film_work"));

  req["variant_ids"] = ojson::array();
  expect_error(call("export_variant_films", {{"req", req}}), "INVALID_INPUT", "参数无效: 请至少勾选一个变体");
  // The list is filled again before the folder is spoiled, so that the next message can come only
  // from the relative path.
  req["variant_ids"] = {upper};
  req["dest_dir"] = "relative/path";
  expect_error(call("export_variant_films", {{"req", req}}), "INVALID_INPUT", "参数无效: 导出位置必须是绝对路径");
}

}  // namespace
}  // namespace quarnelle
