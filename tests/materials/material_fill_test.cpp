// The one-click fill of a chapter from the material library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "material_fixture.h"
#include "support/log_capture.h"

namespace quarnelle::testing {
namespace {

using Ids = std::vector<std::int64_t>;

// Each new_material_work call replaces work_ and chapter_, so fill() acts on the newest chapter,
// while the materials added earlier in the same test stay in the library. Tests that loop over
// cases or start a second work depend on both.
class MaterialFill : public MaterialWorkTest {
 protected:
  ojson fill() const { return ok("material_fill_chapter", {{"chapterId", chapter_}}); }
  Ids ids(const ojson& list) const { return list.get<Ids>(); }
  // The file the shot now shows: its current picture, else its done clip.
  std::string placed(std::int64_t shot_id) const {
    // A done video task hides the picture, so a filled clip shows even on a shot that also has an
    // image. Only the newest task counts: if that one is not done, the shot's image_path is
    // returned, or "" when that is null.
    const ojson task = newest_video_task(shot_id);
    if (!task.is_null() && task["status"] == "done") return task["result_path"];
    const ojson row = shot(shot_id);
    return row["image_path"].is_null() ? "" : row["image_path"].get<std::string>();
  }
};

TEST_F(MaterialFill, RefusesChaptersThatAreNotMaterialWorksBeforeAnyChange) {
  struct Case {
    std::string content_type;
    bool with_shot;
  };
  // The first three cases have a shot but the wrong content type. The last has a right type but no
  // shot, and it is refused with the same message.
  const Case cases[] = {{"novel", true}, {"kids", true}, {"mystery", true}, {"science_video", false}};
  // This picture fits the prompt of the shots below, so an image_path left null there comes from
  // the refusal and not from a lack of matches.
  picture_material("图表", {{"visual_kind", "图表"}});
  for (const auto& c : cases) {
    new_material_work(c.content_type);
    std::int64_t shot_id = 0;
    if (c.with_shot) shot_id = new_shot({{"image_prompt", "【图表】图表"}});
    expect_error(call("material_fill_chapter", {{"chapterId", chapter_}}), "INVALID_INPUT",
                 "参数无效: 一键铺满仅用于素材类作品（科普 / 带货 / 课程）");
    if (c.with_shot) {
      EXPECT_TRUE(shot(shot_id)["image_path"].is_null()) << c.content_type;
    }
  }
  // Both counts run over the whole tables after the last case, so a candidate or task left behind
  // by an earlier refusal would show here too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shot_image"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM media_task"), 0);
}

TEST_F(MaterialFill, FillsPicturesAndClipsAndReportsWhatStillNeedsFootage) {
  new_material_work("science_video");
  const ojson chart = picture_material("用户增长曲线图", {{"keywords", "增长"}});
  const ojson clip = clip_material("产品开箱", {{"tags", {"开箱", "演示"}}});
  // The blank title of the second broken picture has to appear in the report under a substitute
  // name. Their keywords give them different ranks for 损坏的素材: the first has 损坏 and 素材, the second
  // only 损坏.
  const ojson broken = picture_material("坏图", {{"keywords", "损坏 素材"}}, true);
  const ojson broken_too = picture_material("  ", {{"keywords", "损坏"}}, true);

  const std::int64_t chart_shot = new_shot({{"image_prompt", "【图表】用户增长曲线"}});
  const std::int64_t clip_shot = new_shot({{"image_prompt", "产品开箱 演示"}});
  const std::int64_t filmed = new_shot({{"image_prompt", "产品开箱"}});
  // The finished task is written straight into the table. The prompt 产品开箱 would match the clip
  // material, so only this task keeps the shot from being filled.
  exec(
      fmt::format("INSERT INTO media_task (shot_id, kind, status, result_path) "
                  "VALUES ({}, 'video', 'done', 'storyboard_videos/own.mp4')",
                  filmed));
  const std::int64_t empty = new_shot({{"image_prompt", "  "}});
  const std::int64_t only_broken = new_shot({{"image_prompt", "损坏的素材"}});
  const std::int64_t ai_picture = new_shot({{"image_prompt", "开箱"}});
  // A picture alone does not count as filled: this shot has an image and status done, and the fill
  // still places the clip on it.
  exec(
      fmt::format("UPDATE storyboard_shot SET image_path = 'storyboard_images/ai.png', status = 'done' "
                  "WHERE id = {}",
                  ai_picture));

  // The capture starts after the set-up and before the fill, so the two warnings counted below
  // come from the fill itself.
  LogCapture log("quarnelle_lib::services::material");
  const ojson result = fill();

  ojson expected = ojson::object();
  // The six shots split into three filled (chart_shot, clip_shot, ai_picture), one already done
  // (filmed) and two unmatched. Only chart_shot got a picture, hence filled_images 1. The clip is
  // used for shots 2 and 6, too far apart to be listed as repeated.
  expected["total"] = 6;
  expected["filled"] = 3;
  expected["already"] = 1;
  expected["low_confidence"] = ojson::array();
  expected["unmatched"] = {empty, only_broken};
  expected["filled_images"] = 1;
  expected["repeated"] = ojson::array();
  // Terms are pairs of adjacent characters: 损坏的素材 gives 损坏, 坏的, 的素 and 素材, so tokens is 4. The
  // hits stay 0 although the broken pictures matched, because no usable material was found; a
  // blank prompt has no terms at all.
  expected["reshoot"] = {
      {{"shot_id", empty},
       {"reason", "unmatched"},
       {"hits", 0},
       {"tokens", 0},
       {"relaxed", false},
       {"unusable", ojson::array()}},
      {{"shot_id", only_broken},
       {"reason", "unmatched"},
       {"hits", 0},
       {"tokens", 4},
       {"relaxed", false},
       {"unusable", {"坏图", "未命名素材"}}},  // by rank: 2 hits, then 1
  };
  EXPECT_EQ(result, expected) << result.dump(1);

  // The picture became the shot's current image through an "import" candidate.
  const ojson chart_row = shot(chart_shot);
  EXPECT_EQ(chart_row["image_path"], chart["file_path"]);
  EXPECT_EQ(chart_row["status"], "done");
  EXPECT_EQ(
      count(fmt::format("SELECT COUNT(*) FROM shot_image WHERE shot_id = {} AND source = 'import' AND path = '{}'",
                        chart_shot, chart["file_path"].get<std::string>())),
      1);
  // The clip became a finished video task without provider.
  const ojson task = newest_video_task(clip_shot);
  EXPECT_EQ(task["status"], "done");
  EXPECT_EQ(task["result_path"], clip["file_path"]);
  EXPECT_TRUE(task["provider_id"].is_null());
  // The shot with its own video keeps it; the AI picture was filled over.
  EXPECT_EQ(placed(filmed), "storyboard_videos/own.mp4");
  EXPECT_EQ(placed(ai_picture), clip["file_path"].get<std::string>());

  // Each broken picture was checked once and logged.
  const auto messages = log.messages();
  // The size is asserted on a copy taken before the second fill, so whatever that run logs cannot
  // change the count.
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& message : messages) {
    EXPECT_TRUE(message.starts_with("[一键铺满] 图片素材 materials/mat_")) << message;
    EXPECT_NE(message.find("不可用，已换下一个候选: "), std::string::npos) << message;
  }

  // A second run skips what the first one filled.
  const ojson again = fill();
  // The one shot with its own video plus the three just filled make 4. The picture placed by the
  // fill therefore counts as done on the next run, unlike the AI picture before the first.
  EXPECT_EQ(again["already"], 4);
  EXPECT_EQ(again["filled"], 0);
  EXPECT_EQ(again["unmatched"], ojson({empty, only_broken}));
}

TEST_F(MaterialFill, UnusablePictureFilesAreSkippedWithTheirOwnWarnings) {
  struct Case {
    std::string stored_path;  // empty: keep the added file but remove it
    std::string warning;
  };
  // The first two paths leave the media folder, one by going up and one by being absolute, and get
  // their own warning. The third stays inside but names no existing file, so it gets the general
  // warning with the reason appended.
  const Case cases[] = {
      {"../outside.png", "[一键铺满] 图片素材 ../outside.png 路径不在媒体产物目录内，已跳过: "},
      {"/etc/passwd", "[一键铺满] 图片素材 /etc/passwd 路径不在媒体产物目录内，已跳过: "},
      {"storyboard_images/none.png",
       "[一键铺满] 图片素材 storyboard_images/none.png 不可用，已换下一个候选: "
       "参数无效: 图片文件不存在"},
  };
  for (const auto& c : cases) {
    new_material_work("course");
    const ojson picture = picture_material("操作截图");
    // The picture is added with a valid file first and its path then swapped in the table, so the
    // material still matches the shot and only its file is unusable.
    exec(fmt::format("UPDATE material_library SET file_path = '{}' WHERE id = {}", c.stored_path,
                     picture["id"].get<std::int64_t>()));
    const std::int64_t s = new_shot({{"image_prompt", "操作截图"}});
    LogCapture log("quarnelle_lib::services::material");
    const ojson result = fill();
    EXPECT_EQ(result["unmatched"], ojson({s})) << c.stored_path;
    EXPECT_EQ(result["reshoot"][0]["unusable"], ojson({"操作截图"})) << c.stored_path;
    // An assertion that stops the test, since the next line reads the first message.
    ASSERT_EQ(log.messages().size(), 1u) << c.stored_path;
    EXPECT_TRUE(log.messages()[0].starts_with(c.warning)) << log.messages()[0];
    // Without this, the next round's shot would also match this picture, which has the same title,
    // and the checks for one unusable title and one warning would fail.
    exec(fmt::format("UPDATE material_library SET deleted_at = datetime('now') WHERE id = {}",
                     picture["id"].get<std::int64_t>()));
  }
}

TEST_F(MaterialFill, TheShotsVisualKindOutweighsKeywordHits) {
  new_material_work("course");
  // Labelled 录屏 by its title's words only.
  const ojson screen = clip_material("界面操作", {{"keywords", "导出"}});
  // The prompt's five terms are 导出, 出报, 报表, 表步 and 步骤. This title holds all five and the other
  // material only 导出, so on hits alone the wrong kind would win.
  const ojson slides = clip_material("导出报表步骤", {{"visual_kind", "课件"}});
  const std::int64_t same_kind = new_shot({{"visual_kind", "录屏"}, {"image_prompt", "导出报表步骤"}});
  const ojson result = fill();
  EXPECT_EQ(placed(same_kind), screen["file_path"].get<std::string>());
  // Only one of the five terms was found, yet the kind matches: low confidence.
  EXPECT_EQ(result["low_confidence"], ojson({same_kind}));
  EXPECT_EQ(result["reshoot"][0], ojson({{"shot_id", same_kind},
                                         {"reason", "low_confidence"},
                                         {"hits", 1},
                                         {"tokens", 5},
                                         {"relaxed", false},
                                         {"unusable", ojson::array()}}));

  // With no material of its kind, a shot takes another kind's material, relaxed.
  new_material_work("course");
  const std::int64_t other_kind = new_shot({{"visual_kind", "板书"}, {"image_prompt", "导出报表步骤"}});
  const ojson relaxed = fill();
  EXPECT_EQ(placed(other_kind), slides["file_path"].get<std::string>());
  // All five terms are found and the shot is still reported, so a relaxed match is low confidence
  // whatever its share of hits.
  EXPECT_EQ(relaxed["reshoot"][0], ojson({{"shot_id", other_kind},
                                          {"reason", "low_confidence"},
                                          {"hits", 5},
                                          {"tokens", 5},
                                          {"relaxed", true},
                                          {"unusable", ojson::array()}}));
}

TEST_F(MaterialFill, LowConfidenceMeansFewerThanHalfTheTermsFound) {
  new_material_work("science_video");
  const ojson one = clip_material("甲乙");
  const ojson two = clip_material("子丑寅");
  // Four terms each: 甲乙 乙丙 丙丁 丁戊, and 子丑 丑寅 寅卯 卯辰.
  const std::int64_t one_hit = new_shot({{"image_prompt", "甲乙丙丁戊"}});
  // The title 子丑寅 holds 子丑 and 丑寅, two of four terms. Exactly half is enough, so this shot stays
  // out of the report, while one of four puts the other in.
  const std::int64_t two_hits = new_shot({{"image_prompt", "子丑寅卯辰"}});
  const ojson result = fill();
  EXPECT_EQ(placed(one_hit), one["file_path"].get<std::string>());
  EXPECT_EQ(placed(two_hits), two["file_path"].get<std::string>());
  EXPECT_EQ(result["low_confidence"], ojson({one_hit}));
  EXPECT_EQ(result["reshoot"], ojson::array({{{"shot_id", one_hit},
                                              {"reason", "low_confidence"},
                                              {"hits", 1},
                                              {"tokens", 4},
                                              {"relaxed", false},
                                              {"unusable", ojson::array()}}}));
}

TEST_F(MaterialFill, EqualScoresPreferTheNewerMaterialExceptForMarkedOpeningShots) {
  new_material_work("product");
  const ojson older = clip_material("城市 夜景 旧", {{"prefer_opening", true}});
  // The titles differ only in their last character, which the prompt lacks, so both materials
  // score the same and only the tie rules separate them.
  const ojson newer = clip_material("城市 夜景 新");
  Ids shots;
  for (int i = 0; i < 4; ++i) shots.push_back(new_shot({{"image_prompt", "城市夜景"}}));
  const ojson result = fill();
  // Shots 1-3 are opening shots and prefer the marked material unless it is
  // a neighbour's; shot 4 takes the newer one unless that repeats.
  EXPECT_EQ(placed(shots[0]), older["file_path"].get<std::string>());
  EXPECT_EQ(placed(shots[1]), newer["file_path"].get<std::string>());  // older is shot 1's: a neighbour
  // Shot 1 has the older material and shot 2 the newer, so neighbours reach at least two shots
  // back.
  EXPECT_EQ(placed(shots[2]), older["file_path"].get<std::string>()) << "both are neighbours; the mark decides";
  EXPECT_EQ(placed(shots[3]), newer["file_path"].get<std::string>()) << "both are neighbours; the newer wins";
  // Only the later shot of a repeat is listed; shots 1 and 2, which used the materials first, are
  // not.
  EXPECT_EQ(result["repeated"], ojson({shots[2], shots[3]}));
}

TEST_F(MaterialFill, ANeighboursMaterialIsTakenOnlyWhenNothingElseMatches) {
  new_material_work("science_video");
  const ojson only = clip_material("海浪");
  const std::int64_t first = new_shot({{"image_prompt", "海浪"}});
  const std::int64_t second = new_shot({{"image_prompt", "海浪"}});
  // Being a neighbour's material only lowers a candidate's place. The second shot is filled and
  // listed as repeated instead of being left unmatched.
  const ojson result = fill();
  EXPECT_EQ(placed(first), only["file_path"].get<std::string>());
  EXPECT_EQ(placed(second), only["file_path"].get<std::string>());
  EXPECT_EQ(result["repeated"], ojson({second}));
}

TEST_F(MaterialFill, TheWorksProductDecidesWhichMaterialsCount) {
  const std::int64_t mine = new_product("我的商品");
  const std::int64_t other = new_product("别家商品");
  // The order of adding matters: the general material is the oldest and the other product's the
  // newest. Since the newest permitted one wins, each expected path shows which materials were let
  // in.
  const ojson general = clip_material("杯子 通用");
  const ojson of_mine = clip_material("杯子 我的");
  const ojson of_other = clip_material("杯子 别家");
  ok("material_set_product", {{"id", of_mine["id"]}, {"productId", mine}});
  ok("material_set_product", {{"id", of_other["id"]}, {"productId", other}});

  struct Case {
    std::string content_type;
    bool bound;
    std::string expected_path;
  };
  const Case cases[] = {
      {"product", true, of_mine["file_path"]},        // product or general: the newest of them
      {"product", false, of_other["file_path"]},      // all
      {"science_video", true, general["file_path"]},  // general only
  };
  for (const auto& c : cases) {
    new_material_work(c.content_type);
    if (c.bound) exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", mine, work_));
    // Each case has a fresh chapter with a single shot, so no neighbour can influence the choice.
    const std::int64_t s = new_shot({{"image_prompt", "杯子"}});
    fill();
    EXPECT_EQ(placed(s), c.expected_path) << c.content_type << " " << c.bound;
  }
}

}  // namespace
}  // namespace quarnelle::testing
