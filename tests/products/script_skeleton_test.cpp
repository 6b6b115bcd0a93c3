// Product script skeletons through their commands: template choice, point
// choice and order, the derived texts, and saving into a chapter.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/storyboard/script_skeleton.h"
#include "support/work_fixture.h"

namespace quarnelle::testing {
namespace {

// Fixture for a work of content type "product" with one chapter. A test first binds a product,
// then adds points under the id bind() returned, then previews or generates. The preview helpers
// never pass the product id: the command finds the product through the work's binding, so a test
// that skips bind() gets a refusal instead of shots.
class ScriptSkeleton : public WorkTest {
 protected:
  // The content type matters: the last refusal checked below shows that a work of another type
  // gets no skeleton at all.
  void SetUp() override {
    work = ok("create_project", {{"input", {{"title", "带货"}, {"content_type", "product"}}}}).get<std::int64_t>();
    chapter = new_chapter(work, "第一章");
  }
  // Takes two commands, because creating a product does not attach it to a work. The returned id
  // is what point() needs.
  std::int64_t bind(const ojson& product) {
    const auto id = ok("create_product", {{"input", product}}).get<std::int64_t>();
    ok("set_project_product", {{"projectId", work}, {"productId", id}});
    return id;
  }
  std::int64_t point(std::int64_t product, const ojson& input) const {
    return ok("add_product_point", {{"productId", product}, {"input", input}}).get<std::int64_t>();
  }
  // The entries of extra are merged last, so they can add an argument such as pointIds or replace
  // one of the three set here.
  ojson preview(const std::string& template_id, const ojson& extra = ojson::object()) const {
    ojson args = {{"projectId", work}, {"chapterId", chapter}, {"template", template_id}};
    for (const auto& [k, v] : extra.items()) args[k] = v;
    return ok("preview_product_script", args);
  }
  // Sends the same arguments as preview() but hands back the raw reply, so that a test can look at
  // a refusal.
  CommandReply try_preview(const std::string& template_id, const ojson& extra = ojson::object()) const {
    ojson args = {{"projectId", work}, {"chapterId", chapter}, {"template", template_id}};
    for (const auto& [k, v] : extra.items()) args[k] = v;
    return call("preview_product_script", args);
  }
  static std::vector<std::string> narrations(const ojson& preview) {
    std::vector<std::string> out;
    for (const auto& shot : preview["shots"]) out.push_back(shot["narration"]);
    return out;
  }
  std::int64_t work = 0;
  std::int64_t chapter = 0;
};

TEST(SkeletonTexts, SnippetsAndStops) {
  // A slash or a run of punctuation becomes one space and the ends are trimmed. The limit counts
  // characters, not bytes: five characters cut at 3 leave three whole ones.
  EXPECT_EQ(prompt_snippet("面霜/乳液", 16), "面霜 乳液");
  EXPECT_EQ(prompt_snippet("  a--b  c!!", 16), "a b c");
  EXPECT_EQ(prompt_snippet("一二三四五", 3), "一二三");
  // A stop is added only when the trimmed text does not already end in one. The ASCII "!" and the
  // full-width "！" both count as stops, and an empty text yields the stop alone.
  EXPECT_EQ(end_with_stop("补水保湿"), "补水保湿。");
  EXPECT_EQ(end_with_stop(" 补水保湿! "), "补水保湿!");
  EXPECT_EQ(end_with_stop("限时 8 折！"), "限时 8 折！");
  EXPECT_EQ(end_with_stop(""), "。");
}

TEST_F(ScriptSkeleton, TemplatesListInOrderWithFourFixedShots) {
  const ojson templates = ok("list_script_templates");
  // This order is also the one in which the unknown-template refusal lists the ids.
  ASSERT_EQ(templates.size(), 3u);
  EXPECT_EQ(templates[0], ojson::parse(R"({"id":"pain_point","name":"痛点种草","description":"以选择上的困扰开场，再逐条讲卖点，适合种草类短视频","fixed_shots":4})"));
  EXPECT_EQ(templates[1]["id"], "carousel");
  EXPECT_EQ(templates[2]["id"], "promo");
}

TEST_F(ScriptSkeleton, ThreePointsGiveSevenShotsWithTheirKinds) {
  const auto product = bind({{"name", "面霜"}, {"brand", "禾木"}, {"category", "面霜/乳液"}});
  // The blanks around the evidence are kept when the point is stored, as the selling point tests
  // show, so the trimmed form in the notes below comes from building the skeleton.
  point(product, {{"text", "补水保湿"}, {"evidence", " 实验室报告 "}});
  point(product, {{"text", "敏感肌可用"}, {"kind", "benefit"}});
  point(product, {{"text", "第三方检测"}, {"kind", "proof"}});
  // Blanks around the template id are dropped, and the reply reports the trimmed id. Letter case
  // is not folded: "Carousel" is refused in the next test.
  const ojson p = preview(" pain_point ");
  EXPECT_EQ(p["template"], "pain_point");
  EXPECT_EQ(p["point_count"], 3);
  // Four fixed shots plus three points make seven: two openers, one shot per point, two closers.
  // Brand and name are joined without a space, and the spoken category keeps its slash while the
  // image prompt turns it into a space.
  EXPECT_EQ(narrations(p), (std::vector<std::string>{
                               "挑面霜/乳液，是不是总觉得选择太多、拿不准？", "今天给你看的是禾木面霜。",
                               "先看一点：补水保湿。", "再看一点：敏感肌可用。", "还有一点：第三方检测。",
                               "以上信息以商品页面的说明为准，想了解细节可以点开详情看看。",
                               "觉得合适的话，可以点下方链接了解一下禾木面霜。"}));
  EXPECT_EQ(p["shots"][0]["image_prompt"], "面霜 乳液 使用场景 日常");
  // Index 2 is the first point, after the two openers. The benefit at index 3 and the proof at
  // index 4 get their own framing.
  EXPECT_EQ(p["shots"][2]["notes"], "骨架提示：卖点原文已预填，请改成你的口语；依据：实验室报告");
  EXPECT_EQ(p["shots"][3]["visual_kind"], "使用场景");
  EXPECT_EQ(p["shots"][3]["shot_type"], "全景");
  EXPECT_EQ(p["shots"][4]["shot_type"], "特写");
  std::string joined;
  for (const auto& line : narrations(p)) joined += (joined.empty() ? "" : "\n") + line;
  EXPECT_EQ(p["narration_draft"], joined);
  EXPECT_EQ(p["existing"], ojson::parse(R"({"shots":0,"shots_with_image":0,"user_images":0,"videos":0,"audios":0})"));
}

TEST_F(ScriptSkeleton, RefusalsNameWhatIsMissing) {
  // The work has no product yet either, so this also shows that the template id is checked before
  // the binding.
  expect_error(try_preview("Carousel"), "INVALID_INPUT",
               "参数无效: 未知的脚本模板「Carousel」，可用：pain_point / carousel / promo");
  expect_error(try_preview("carousel"), "INVALID_INPUT",
               "参数无效: 这部作品还没有绑定商品，请先选择或新建商品再生成骨架");
  const auto product = bind({{"name", " 面霜 "}});
  expect_error(try_preview("carousel"), "INVALID_INPUT",
               "参数无效: 商品「面霜」没有可用的卖点（没有启用的卖点，或没有勾选任何卖点），请先添加或启用卖点");
  const auto off = point(product, {{"text", "停用的"}, {"enabled", false}});
  point(product, {{"text", "补水"}});
  // A chosen id that is disabled is refused by name, although the product has another point that
  // could be used.
  expect_error(try_preview("carousel", {{"pointIds", {off}}}), "INVALID_INPUT",
               "参数无效: 卖点 " + std::to_string(off) + " 不属于商品「面霜」，或已停用 / 已删除，无法用于生成骨架");
  // An empty list means that nothing was chosen. Only leaving pointIds out takes the enabled
  // points as a whole.
  expect_error(try_preview("carousel", {{"pointIds", ojson::array()}}), "INVALID_INPUT",
               "参数无效: 商品「面霜」没有可用的卖点（没有启用的卖点，或没有勾选任何卖点），请先添加或启用卖点");
  // Deleting the product does not undo the binding, hence a message different from the one for a
  // work that never had a product.
  ok("delete_product", {{"id", product}});
  expect_error(try_preview("carousel"), "INVALID_INPUT",
               "参数无效: 这部作品绑定的商品已被删除，请重新绑定商品后再生成骨架");
  // The bound product is still deleted here, so getting this message shows that the content type
  // is checked before the product.
  exec("UPDATE project SET content_type = 'novel' WHERE id = " + std::to_string(work));
  expect_error(try_preview("carousel"), "INVALID_INPUT", "参数无效: 只有带货作品可以生成脚本骨架");
}

TEST_F(ScriptSkeleton, ChosenPointsFollowTheProductOrderAndCarouselCountsInChinese) {
  const auto product = bind({{"name", "面霜"}, {"brand", "禾木"}});
  std::vector<std::int64_t> ids;
  for (int i = 1; i <= 12; ++i) ids.push_back(point(product, {{"text", "卖点" + std::to_string(i)}}));
  // Asks for points 7, 5 and 5 again. The repeat collapses and the product's order wins, giving 5
  // then 7 and a count of 2.
  const ojson chosen = preview("carousel", {{"pointIds", {ids[6], ids[4], ids[4]}}});
  EXPECT_EQ(narrations(chosen)[2], "亮点一：卖点5。");
  EXPECT_EQ(narrations(chosen)[3], "亮点二：卖点7。");
  EXPECT_EQ(chosen["point_count"], 2);
  const std::vector<std::string> all = narrations(preview("carousel"));
  EXPECT_EQ(all[0], "今天只聊一件东西：禾木面霜。");
  // Point n sits at index n + 1 behind the two openers. Counting uses Chinese numerals up to ten
  // and digits from 11 on.
  EXPECT_EQ(all[11], "亮点十：卖点10。");
  EXPECT_EQ(all[12], "亮点11：卖点11。");
  EXPECT_EQ(all[13], "亮点12：卖点12。");
}

TEST_F(ScriptSkeleton, PromoCarriesThePriceAndOffersGetTheirLead) {
  const auto product = bind({{"name", "面霜"}, {"price_text", "到手价 99 元"}});
  point(product, {{"text", "第二件半价"}, {"kind", "offer"}});
  // This text brings its own stop, so its narration must not gain a second one.
  point(product, {{"text", "补水保湿!"}});
  std::vector<std::string> texts = narrations(preview("promo"));
  EXPECT_EQ(texts.front(), "现在有活动：到手价 99 元。");
  EXPECT_EQ(texts[2], "活动内容：第二件半价。");
  EXPECT_EQ(texts[3], "同时：补水保湿!");
  EXPECT_EQ(texts.back(), "到手价 99 元。有需要的话，可以点下方链接下单。");
  // The texts are built from the product as it stands at each preview, so the new price shows at
  // once and keeps its own "！".
  ok("update_product", {{"id", product}, {"input", {{"name", "面霜"}, {"price_text", "限时 8 折！"}}}});
  EXPECT_EQ(narrations(preview("promo")).front(), "现在有活动：限时 8 折！");
}

TEST_F(ScriptSkeleton, GeneratingAppendsOrReplacesAndReportsWhatWasLost) {
  const auto product = bind({{"name", "面霜"}});
  point(product, {{"text", "补水"}});
  const ojson first = ok("generate_product_script",
                         {{"projectId", work}, {"chapterId", chapter}, {"template", "carousel"}, {"replace", false}});
  // Four fixed shots and one point.
  EXPECT_EQ(first["saved"], 5);
  EXPECT_EQ(first["replaced"], false);
  EXPECT_EQ(first["lost"]["shots"], 0);
  const ojson appended = ok("generate_product_script",
                            {{"projectId", work}, {"chapterId", chapter}, {"template", "carousel"}, {"replace", false}});
  EXPECT_EQ(appended["lost"]["shots"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE deleted_at IS NULL"), 10);
  // Each of the two runs links just its one point shot to the point, hence 2 of the 10 shots.
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE source = 'user' AND point_id IS NOT NULL"), 2);
  const ojson replaced = ok("generate_product_script",
                            {{"projectId", work}, {"chapterId", chapter}, {"template", "promo"}, {"replace", true}});
  EXPECT_EQ(replaced["replaced"], true);
  // Both earlier runs are lost, 5 + 5 shots, while the appending run above reported none.
  EXPECT_EQ(replaced["lost"]["shots"], 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM storyboard_shot WHERE deleted_at IS NULL"), 5);
  // No product is bound to this work here, yet the refusal is about the chapter, so ownership is
  // checked before the binding.
  const auto other_work = new_work("别的作品");
  expect_error(call("generate_product_script",
                    {{"projectId", other_work}, {"chapterId", chapter}, {"template", "promo"}, {"replace", true}}),
               "INVALID_INPUT",
               "参数无效: 章节 " + std::to_string(chapter) + " 不属于作品 " + std::to_string(other_work) + "（它属于作品 " +
                   std::to_string(work) + "），请核对 projectId 与 chapterId");
}

}  // namespace
}  // namespace quarnelle::testing
