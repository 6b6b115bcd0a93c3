// Storyboard drafting: the streamed answer with its progress events, reading
// and cleaning the drafts, the one repair request and the selling points.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/storyboard_draft.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

class StoryboardTest : public AiTest {
 protected:
  StoryboardTest() : work(add_work("书")), chapter(add_chapter(work, "一", "林夜拔剑。", 0)) {}
  Result<std::vector<ShotDraft>> draft(std::int64_t project_id) {
    return generate_storyboard(app.state(), app.events.get(), {.project_id = project_id, .chapter_id = chapter});
  }
  std::int64_t work;
  std::int64_t chapter;
};

TEST_F(StoryboardTest, ProgressCountsImagePromptKeysAsTheyStream) {
  // The key arrives split over two pieces; the second shot in one piece.
  vendor.enqueue(stream_answer({"```json\n[{\"scene\":\"镇口\",\"image", "_prompt\":\"a\"},", "{\"image_prompt\":\"b\",",
                                "\"negative_prompt\":\"  \",\"notes\":\"n\"}]\n```"}));
  auto drafts = draft(work);
  ASSERT_TRUE(drafts) << drafts.error().text;
  ASSERT_EQ(drafts->size(), 2u);
  std::vector<std::string> progress;
  for (const auto& p : app.events->payloads(kStoryboardProgressEvent)) progress.push_back(p.dump());
  EXPECT_EQ(progress, (std::vector<std::string>{fmt::format(R"({{"chapterId":{},"shots":1,"done":false}})", chapter),
                                                fmt::format(R"({{"chapterId":{},"shots":2,"done":false}})", chapter),
                                                fmt::format(R"({{"chapterId":{},"shots":2,"done":true}})", chapter)}));
  EXPECT_EQ(vendor.request_count(), 1u);
  auto body = vendor.last_request().json();
  EXPECT_EQ(body["temperature"].dump(), "0.6");
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_EQ(nlohmann::ordered_json((*drafts)[0]).dump(),
            R"({"scene":"镇口","shot_type":"","visual_kind":"","characters":[],"action":"","dialogue":"","narration":"","emotion":"","camera":"","angle":"","composition":"","lens":"","lighting":"","speaker":"","image_prompt":"a","negative_prompt":"多余手指, 畸形手部, 肢体扭曲, 多肢, 比例失调, 面部崩坏, 文字, 水印, 签名, 低分辨率, 模糊, 噪点, 杂乱背景"})");
  EXPECT_EQ(nlohmann::ordered_json((*drafts)[1]).size(), 17u);  // with notes
}

TEST_F(StoryboardTest, RepairOnceThenFail) {
  vendor.enqueue(stream_answer({R"({"scene":"对象不是数组"})"}));
  vendor.enqueue(chat_answer(R"([{"negative_prompt":"自带"}])"));
  auto repaired = draft(work);
  ASSERT_TRUE(repaired) << repaired.error().text;
  EXPECT_EQ((*repaired)[0].negative_prompt, "自带");
  auto repair = vendor.last_request().json();
  EXPECT_EQ(repair["stream"], false);
  EXPECT_EQ(repair["temperature"].dump(), "0.2");
  EXPECT_EQ(repair["messages"][2]["content"], R"({"scene":"对象不是数组"})");
  EXPECT_EQ(repair["messages"][3]["content"],
            "你上面的输出不是合法的 JSON 数组，无法被程序解析。请严格只重新输出合法的 JSON 数组，不要任何解释、前后缀文字或 Markdown 代码围栏。");

  vendor.enqueue(stream_answer({"{}"}));
  vendor.enqueue(chat_answer(R"({"still":"an object"})"));
  auto failed = draft(work);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text.starts_with("分镜解析失败（已修复重试）: ")) << failed.error().text;
  EXPECT_EQ(app.events->payloads(kStoryboardProgressEvent).back()["done"], true);  // only from the first run
}

TEST_F(StoryboardTest, SellingPointsFromPointIndex) {
  exec("INSERT INTO product (name) VALUES ('口红')");
  auto product = count("SELECT MAX(id) FROM product");
  for (int i = 0; i < 3; ++i)
    exec(fmt::format("INSERT INTO product_point (product_id, text, order_index) VALUES ({}, '点{}', {})", product, i, i));
  auto first_point = count("SELECT MIN(id) FROM product_point");
  auto product_work = add_work("带货", "product");
  exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", product, product_work));
  struct Case {
    const char* index;
    std::optional<std::int64_t> point;
  };
  const Case cases[] = {{"2", first_point + 1}, {"\" 3 \"", first_point + 2}, {"\"2\"", first_point + 1},
                        {"0", std::nullopt},    {"4", std::nullopt},          {"-1", std::nullopt},
                        {"1.5", std::nullopt},  {"null", std::nullopt},       {"true", std::nullopt},
                        {"18446744073709551615", std::nullopt}};
  std::string answer = "[";
  for (const auto& c : cases) answer += fmt::format(R"({{"point_index":{},"point_id":99}},)", c.index);
  answer.back() = ']';
  vendor.enqueue(stream_answer({answer}));
  auto drafts = draft(product_work);
  ASSERT_TRUE(drafts) << drafts.error().text;
  ASSERT_EQ(drafts->size(), std::size(cases));
  for (std::size_t i = 0; i < drafts->size(); ++i) {
    EXPECT_EQ((*drafts)[i].point_id, cases[i].point) << cases[i].index;
    EXPECT_FALSE((*drafts)[i].point_index);
    EXPECT_FALSE(nlohmann::ordered_json((*drafts)[i]).contains("point_index"));
  }
  // The window takes the drafts as JSON text: the very text of the value
  // form, the bound point id included.
  const std::string two_shots = R"([{"scene":"引号\" 反斜杠\\","point_index":2},{"point_index":null,"notes":"注"}])";
  const ojson request = {{"request", {{"project_id", product_work}, {"chapter_id", chapter}}}};
  vendor.enqueue(stream_answer({two_shots}));
  const CommandReply as_text = app.invoke_as_window("ai_generate_storyboard", request);
  ASSERT_TRUE(as_text.is_ok()) << as_text.value.dump();
  ASSERT_TRUE(as_text.is_text());
  vendor.enqueue(stream_answer({two_shots}));
  const CommandReply as_value = app.invoke("ai_generate_storyboard", request);
  ASSERT_TRUE(as_value.is_ok()) << as_value.value.dump();
  EXPECT_EQ(as_text.json_text, as_value.value.dump());
  EXPECT_EQ(as_value.value[0]["point_id"], first_point + 1);
  EXPECT_FALSE(as_value.value[1].contains("point_id"));

  // In a novel work a point id written by the model is dropped.
  vendor.enqueue(stream_answer({R"([{"point_id":5,"point_index":1}])"}));
  auto novel = draft(work);
  ASSERT_TRUE(novel);
  EXPECT_FALSE((*novel)[0].point_id);
}

TEST_F(StoryboardTest, RefusalsBeforeTheStream) {
  auto blank = add_chapter(work, "空", " \n ", 1);
  exec("DELETE FROM api_provider");
  auto refused = generate_storyboard(app.state(), nullptr, {.project_id = work, .chapter_id = blank});
  ASSERT_FALSE(refused);
  EXPECT_EQ(display_app_error(refused.error()), "参数无效: 本章还没有正文，无法拆分镜");
  add_provider();
  auto missing = generate_storyboard(app.state(), nullptr, {.project_id = 555, .chapter_id = chapter});
  ASSERT_FALSE(missing);
  EXPECT_EQ(display_app_error(missing.error()), "未找到: 作品 '555' 不存在");
  EXPECT_EQ(vendor.request_count(), 0u);
}

TEST(ShotDraftReading, TypesAreStrictExceptThePointFields) {
  struct Case {
    const char* answer;
    bool readable;
  };
  const Case cases[] = {
      {R"([])", true},
      {R"([{"characters":["甲","乙"],"unknown":{"x":1}}])", true},
      {R"([{"characters":"甲"}])", false},
      {R"([{"characters":[1]}])", false},
      {R"([{"scene":null}])", false},
      {R"([{"scene":"a","scene":"b"}])", false},
      {R"([{"point_id":"abc","point_index":[1]}])", true},
      {R"({"scene":"a"})", false},
      {R"(["a"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_shot_drafts(c.answer).has_value(), c.readable) << c.answer;
}

}  // namespace
