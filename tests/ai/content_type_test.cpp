// The content-type registry and its prompt builders: the lookup, the user
// messages of each type's entries, the bound product's facts, and request
// bodies on the wire byte for byte.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/outline.h"
#include "services/content_type/content_type.h"
#include "services/content_type/novel_prompts.h"
#include "services/content_type/product_facts.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::content_type;
using namespace quarnelle::testing;

// Checks how a content type key selects a table of prompt builders and what those builders write.
// The lookup tests need no database, and neither do the tests of topic, outline, writing aid,
// chapter and blurb messages, which call the builders directly. Storyboard prompts and product
// facts read the work and its product, so those tests run on a fixture and insert rows first. The
// last test sends outline requests through the fake vendor and compares the whole body, so a
// changed character in one of those prompts fails it.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ContentTypeLookup, ExactKeysElseNovel) {
  struct Case {
    const char* key;
    const char* table;
    VisualSource visual;
    bool product;
  };
  // Keys match exactly: neither the capital in Novel nor the space before course is forgiven, and
  // both fall back to novel just as an empty or unknown key does. A mistyped key therefore gives
  // novel prompts and no error.
  const Case cases[] = {
      {"novel", "novel", VisualSource::AiImages, false},
      {"", "novel", VisualSource::AiImages, false},
      {"Novel", "novel", VisualSource::AiImages, false},
      {" course", "novel", VisualSource::AiImages, false},
      {"漫画", "novel", VisualSource::AiImages, false},
      {"course", "course", VisualSource::Mixed, false},
      {"science_video", "science_video", VisualSource::Mixed, false},
      {"kids", "kids", VisualSource::AiImages, false},
      {"free", "free", VisualSource::Mixed, false},
      {"product", "product", VisualSource::Footage, true},
  };
  for (const auto& c : cases) {
    const auto& type = lookup_content_type(c.key);
    // The table's own key shows which table was returned, so a fallback can't pass for a match.
    EXPECT_EQ(type.content_key, c.table) << c.key;
    EXPECT_EQ(type.visual_source, c.visual) << c.key;
    EXPECT_EQ(type.binds_product, c.product) << c.key;
  }
  EXPECT_TRUE(lookup_content_type("novel").novel_flag);
  EXPECT_FALSE(lookup_content_type("free").novel_flag);
  EXPECT_FALSE(lookup_content_type("course").has_story_bible);
  EXPECT_FALSE(lookup_content_type("product").has_image_generation);
}

// The list the page's capability table is written from holds each table once,
// and the lookup finds each by its own key.
TEST(ContentTypeLookup, EveryTableIsListedOnceAndFoundByItsKey) {
  std::vector<std::string_view> keys;
  for (const ContentType* type : all_content_types()) {
    // Addresses are compared, so the list and the lookup must hand out the same object and not
    // equal copies. A listed table whose key the lookup doesn't know would come back as novel and
    // fail here.
    EXPECT_EQ(&lookup_content_type(type->content_key), type) << type->content_key;
    keys.push_back(type->content_key);
  }
  // The order of the list is fixed by this check as well as its content.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"novel", "science_video", "product", "course", "kids", "free"}));
}

TEST(ContentTypePrompts, FreeSharesTheNovelTextPrompts) {
  const auto& novel = lookup_content_type("novel");
  const auto& free = lookup_content_type("free");
  TopicRequest topic{.idea = "灵感"};
  OutlineRequest outline{.premise = "设定"};
  // The sizes are compared first, so messages are indexed only when both lists are equally long.
  // The roles are not compared.
  auto same = [](const ChatMessages& a, const ChatMessages& b) {
    return a.size() == b.size() && a[0].content == b[0].content && a[1].content == b[1].content;
  };
  EXPECT_TRUE(same(novel.topic_messages(topic), free.topic_messages(topic)));
  EXPECT_TRUE(same(novel.outline_messages(outline), free.outline_messages(outline)));
  EXPECT_TRUE(
      same(novel.writing_aid_messages("续写", "正文", "", ""), free.writing_aid_messages("续写", "正文", "", "")));
  EXPECT_TRUE(same(novel.chapter_messages("上下文", "标题", ""), free.chapter_messages("上下文", "标题", "")));
  // This compares the builders themselves and not their output, which would need a database.
  EXPECT_NE(novel.storyboard_messages, free.storyboard_messages);
}

// The user message of one builder call.
struct UserCase {
  const char* name;
  // A callable lets builders with different arguments share one table, and each runs in the loop
  // below, where a failure is reported under the case's name.
  std::function<ChatMessages()> build;
  std::string user;
};

TEST(ContentTypePrompts, UserMessagesOfTheEntries) {
  // The cases fix which inputs vanish and which leave a label. An empty premise keeps its line,
  // while a blank reference, instruction or tone removes the whole line or section. In a writing
  // aid the instruction and the reference are trimmed, but the novel's own text keeps its outer
  // spaces.
  const UserCase cases[] = {
      {"novel topics, nothing given", [] { return lookup_content_type("novel").topic_messages({}); },
       "灵感：（无，请全自动推荐当下流行且适合新人上手的方向）"},
      {"novel topics, 不限 left out but not for length",
       [] {
         // 不限 means no preference, so genre and audience are left out, the latter after trimming.
         // Length is the exception and is still sent as 篇幅：不限.
         return lookup_content_type("novel").topic_messages(
             {.idea = " 修仙 ", .genre = "不限", .audience = " 不限 ", .length = "不限", .market = "番茄"});
       },
       "灵感：修仙\n篇幅：不限\n市场倾向：番茄"},
      {"science topics, audience 不限, market 不限 kept",
       [] { return lookup_content_type("science_video").topic_messages({.audience = "不限", .market = "不限"}); },
       "灵感/主题：（无，请推荐当下大众感兴趣、适合入门创作者上手的科普方向）\n偏好：不限"},
      {"novel outline, count 0",
       [] {
         // A count of 0 is treated like no count, so no line asks for about 0 chapters.
         return lookup_content_type("novel").outline_messages(
             {.premise = " 少年 ", .genre = "玄幻", .tone = " ", .chapter_count = 0});
       },
       "一句话设定：少年\n题材：玄幻"},
      {"novel outline, count 120",
       [] { return lookup_content_type("novel").outline_messages({.premise = "", .chapter_count = 120}); },
       "一句话设定：\n期望章节数：约 120 章（请据此控制分卷数量与每卷章数）"},
      {"course outline, single",
       [] {
         // In single mode the count is a number of sections within one lesson; the series case
         // below has the same inputs and turns it into a number of lessons.
         return lookup_content_type("course").outline_messages(
             {.premise = "Excel", .length = "5分钟", .chapter_count = 6, .content_mode = "single"});
       },
       "课程主题/本节核心：Excel\n目标时长：5分钟\n期望段落数：约 6 段"},
      {"course outline, series",
       [] {
         return lookup_content_type("course").outline_messages(
             {.premise = "Excel", .length = "5分钟", .chapter_count = 6, .content_mode = "series"});
       },
       "课程主题：Excel\n每节时长：5分钟\n期望节数：约 6 节"},
      {"kids outline without mode is a series",
       [] { return lookup_content_type("kids").outline_messages({.premise = "刷牙", .chapter_count = 3}); },
       "合集主题：刷牙\n期望故事数：约 3 个故事"},
      {"novel aid, blank reference",
       [] { return lookup_content_type("novel").writing_aid_messages("续写", " 原文 ", " 快一点 ", "  "); },
       "【正文】\n 原文 \n\n【额外要求】快一点"},
      {"kids aid with a reference",
       [] { return lookup_content_type("kids").writing_aid_messages("润色", "小熊", "", " 参考 "); },
       "【设定/前文参考】\n参考\n\n【绘本正文】\n小熊"},
      {"novel chapter without title or context",
       [] { return lookup_content_type("novel").chapter_messages("", " ", ""); },
       "【写作任务】请写出本章的完整正文。若上文提供了【本章章纲】，请严格按章纲推进情节；若无章纲，则基于前文与设定自然展开。"
       "\n\n动笔前请再次对照上文【设定集】：确保每个出场角色的外貌、称谓、能力、性格与其角色卡完全一致；若情节与设定冲突，以设定为准、宁可调整情节，也不要改写角色设定。"},
      {"product chapter",
       [] { return lookup_content_type("product").chapter_messages(" 上下文 ", "口红", "突出价格"); },
       "上下文\n\n【任务】请写出《口红》这一条的完整带货口播稿。若上文提供了【本章章纲】，按它主打的卖点讲清即可，不要展开成长文。\n【额外要求】突出价格"},
      {"course blurb of an unnamed work",
       [] {
         // A default Project has neither title nor subject, so both placeholders appear in the
         // message.
         Project project;
         // The excerpt is cut at 4000 characters, not bytes: 讲 takes three bytes in UTF-8, and
         // exactly 4000 of them remain out of 5000.
         return lookup_content_type("course").blurb_messages(project, repeat("讲", 5000));
       },
       "【作品现状】当前标题：（未命名）；当前学科：（未填）\n\n【讲稿节选】\n" + repeat("讲", 4000)},
  };
  for (const auto& c : cases) {
    auto messages = c.build();
    // Stops the test before messages[1] is read from a list that is too short.
    ASSERT_EQ(messages.size(), 2u) << c.name;
    EXPECT_EQ(messages[0].role, "system") << c.name;
    EXPECT_EQ(messages[1].role, "user") << c.name;
    EXPECT_EQ(messages[1].content, c.user) << c.name;
  }
}

TEST(ContentTypePrompts, SystemMessagesPickedByActionModeAndCount) {
  EXPECT_EQ(lookup_content_type("novel").writing_aid_messages("改写", "x", "", "")[0].content,
            "你是中文网络小说写作助手，请根据要求协助创作，只输出正文。");
  // The action picks the system message: 卡文 asks for directions to go on with, where other actions
  // ask for text.
  EXPECT_EQ(
      lookup_content_type("course").writing_aid_messages("卡文", "x", "", "")[0].content,
      "你是课程教学教练。作者卡住了，请基于已有讲稿，给出 2-3 个往下讲的方向或过渡（如举例、拆步骤、对比、答疑），每个 1-2 句。");
  // Single mode fixes the heading 「# 脚本」; without a mode the same type asks for a series, as the
  // request bodies at the end show.
  EXPECT_TRUE(lookup_content_type("science_video")
                  .outline_messages({.premise = "黑洞", .content_mode = "single"})[0]
                  .content.find("第一行固定输出卷名一行：「# 脚本」") != std::string::npos);
  struct Count {
    std::optional<std::uint32_t> count;
    const char* asked;
  };
  // An unset count and a count of 0 differ: unset gives the default 4, while 0 is raised to 1 and
  // 20 is lowered to 8.
  for (auto c :
       {Count{std::nullopt, "构思 4 个"}, Count{0, "构思 1 个"}, Count{20, "构思 8 个"}, Count{5, "构思 5 个"}}) {
    TopicRequest request{.count = c.count};
    EXPECT_NE(lookup_content_type("kids").topic_messages(request)[0].content.find(c.asked), std::string::npos);
  }
}

TEST(FreeStoryboard, ShotCountFromTheDuration) {
  struct Case {
    std::uint32_t seconds, shots;
  };
  // One shot per four seconds, held between 3 and 40. Halves go up: 14 / 4 = 3.5 gives 4 and 18 /
  // 4 = 4.5 gives 5. Both limits are met from outside, since 2 seconds still gives 3 shots and
  // 1000 gives 40, the number already reached at 160.
  for (auto c : {Case{60, 15}, Case{2, 3}, Case{1000, 40}, Case{10, 3}, Case{14, 4}, Case{18, 5}, Case{160, 40}})
    EXPECT_EQ(free_storyboard_shot_count(c.seconds), c.shots) << c.seconds;
}

class ContentTypeDbTest : public AiTest {};

TEST_F(ContentTypeDbTest, StoryboardMessagesOfEachType) {
  auto novel = add_work("小说");
  exec(fmt::format("UPDATE project SET art_style = ' 水墨 ' WHERE id = {}", novel));
  // Chapter 999 is never inserted; the builders take the text as an argument and need only the
  // work's row, for its title and art style.
  StoryboardGenRequest request{.project_id = novel, .chapter_id = 999, .instruction = " 多给特写 "};
  auto messages = lookup_content_type("novel").storyboard_messages(app.state(), request, repeat("文", 9000));
  EXPECT_TRUE(messages[0].content.ends_with(
      "按关键画面/对白切镜，数量控制在 10-30 个。\n全片画风：水墨。每个 image_prompt 都要体现这一画风，保证全片风格统一。"));
  // A long chapter is cut to 8000 characters, two thirds from the head (5333) and the rest from
  // the tail (2667), with a marker between, so the ending still reaches the model.
  EXPECT_EQ(messages[1].content, "【作品】《小说》\n\n【本章正文】\n" + repeat("文", 5333) + "\n……（中间略）……\n" +
                                     repeat("文", 2667) + "\n\n【额外要求】多给特写");

  request.duration_secs = 60;
  auto free = lookup_content_type("free").storyboard_messages(app.state(), request, "一家咖啡店开业");
  EXPECT_NE(free[0].content.find("请把用户给的创作需求（一句话创意 / 宣传或口播文案 / 完整脚本）拆解为分镜脚本"),
            std::string::npos);
  // 60 seconds at four seconds a shot gives the 15 named in the prompt.
  EXPECT_NE(free[0].content.find("全片约 60 秒，拆成约 15 个镜头（每镜约 3-5 秒，可上下浮动 2 个）。"),
            std::string::npos);
  // The novel's rule of 10 to 30 shots must not remain, as it would compete with the count taken
  // from the duration.
  EXPECT_EQ(free[0].content.find("数量控制在 10-30 个。"), std::string::npos);
  EXPECT_TRUE(free[0].content.ends_with("③ 需求里没有具名人物时 characters 可以是空数组，不要硬编角色名。"));
  EXPECT_EQ(free[1].content, "【作品】《小说》\n\n【创作需求 / 脚本】\n一家咖啡店开业\n\n【额外要求】多给特写");
  // A duration of 0 means none was chosen, so the prompt sizes the storyboard by its content and
  // not by the minimum of 3 shots.
  request.duration_secs = 0;
  EXPECT_NE(
      lookup_content_type("free").storyboard_messages(app.state(), request, "x")[0].content.find(
          "镜头数按内容决定：一两句话的创意拆 6-10 个镜头；成段文案 / 脚本按句意切，一镜对应一两句话，最多 40 个。"),
      std::string::npos);

  // Course: instruction then art style; kids: the other way round.
  auto kids = lookup_content_type("kids").storyboard_messages(app.state(), request, " 小熊刷牙 ");
  EXPECT_TRUE(kids[0].content.ends_with(
      "\n全片画风：水墨。每页 image_prompt 都要体现这一画风，保证全本风格统一。\n补充要求：多给特写"));
  // For kids the instruction has gone into the system message, so the user message holds the
  // trimmed story alone.
  EXPECT_EQ(kids[1].content, "【绘本故事】\n小熊刷牙");
  auto course = lookup_content_type("course").storyboard_messages(app.state(), request, "讲稿");
  EXPECT_TRUE(course[0].content.ends_with(
      "\n补充要求：多给特写\n全片画风：水墨。需 AI 出图的镜头（图表/文字卡/板书）的 image_prompt 都体现这一画风，保证全片统一。"));
  // Products use storyboard_prompt, which can fail and returns the point ids together with the
  // messages; hence the check before it is read.
  auto product = lookup_content_type("product").storyboard_prompt(app.state(), request, "口播");
  ASSERT_TRUE(product);
  EXPECT_TRUE(product->messages[0].content.ends_with("④ 别配与产品无关的画面。\n补充要求：多给特写"));
  EXPECT_FALSE(product->point_ids);  // the work is not a product work
}

class ProductFactsTest : public AiTest {
 protected:
  // The padded name and the blank category are there to show that facts are trimmed and that an
  // empty one gets no line. specs and forbidden are JSON arrays given as text.
  std::int64_t add_product(std::string_view specs, std::string_view forbidden, std::string_view tone) const {
    exec(
        fmt::format("INSERT INTO product (name, brand, category, price_text, specs, forbidden_words, tone) VALUES "
                    "(' 小金管 ', '某牌', '', '99 元', '{}', '{}', '{}')",
                    specs, forbidden, tone));
    // The highest id is the row just inserted, as long as nothing else adds a product in between.
    return count("SELECT MAX(id) FROM product");
  }
  std::int64_t add_point(std::int64_t product, std::string_view text, std::string_view evidence, int order,
                         bool enabled) const {
    exec(
        fmt::format("INSERT INTO product_point (product_id, text, evidence, order_index, enabled) VALUES "
                    "({}, '{}', '{}', {}, {})",
                    product, text, evidence, order, enabled ? 1 : 0));
    return count("SELECT MAX(id) FROM product_point");
  }
  // The binding is written whatever the type, so passing another type gives a work that has a
  // product id but is not a product work.
  std::int64_t product_work(std::int64_t product, std::string_view type = "product") const {
    auto work = add_work("带货", type);
    exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", product, work));
    return work;
  }
};

TEST_F(ProductFactsTest, EnabledPointsAreNumberedAndTheirIdsKept) {
  // A spec is dropped only when key and value are both blank; the one with just a value stays as
  // 「- ：红色」. The blank forbidden word is dropped as well, and the empty tone leaves no line.
  auto product = add_product(R"([{"key":" 容量 ","value":"3g"},{"key":" ","value":" "},{"key":"","value":"红色"}])",
                             R"([" ","最"])", "");
  auto first = add_point(product, " 显白 ", " 实测 ", 0, true);
  add_point(product, "停用的", "", 1, false);
  auto third = add_point(product, "持久", "", 2, true);
  auto work = product_work(product);
  StoryboardGenRequest request{.project_id = work, .chapter_id = 1};
  auto prompt = lookup_content_type("product").storyboard_prompt(app.state(), request, "口播稿");
  ASSERT_TRUE(prompt);
  // Numbers are given after disabled points are removed, so the third point is shown as 2. The ids
  // are kept in the same order, and a point_index of 2 in the answer leads to the second id here,
  // not to the point with order_index 2 by chance of its position.
  EXPECT_EQ(prompt->point_ids, (std::vector<std::int64_t>{first, third}));
  EXPECT_EQ(prompt->messages[1].content,
            "【商品】（本作品绑定的商品资料，是唯一的事实来源）\n名称：小金管\n品牌：某牌\n价格 / 促销：99 元"
            "\n参数：\n- 容量：3g\n- ：红色"
            "\n卖点（编号即 point_index）：\n1. 显白（依据：实测）\n2. 持久"
            "\n商品级禁用词（不得出现）：最"
            "\n\n【口播稿】\n口播稿");
  EXPECT_TRUE(prompt->messages[0].content.ends_with(
      "③ 【商品】写了品牌语气时，按品牌语气写。\n④ 每个分镜元素额外输出字段 point_index：本镜在讲【商品】卖点列表里的哪一条，就填那一条的编号（整数，从 1 开始）；不对应某一条卖点的镜填 null。"));
}

TEST_F(ProductFactsTest, BindingCountsOnlyForLiveProductsOfProductWorks) {
  auto product = add_product("[]", "[]", " 亲切 ");
  add_point(product, "停用", "", 0, false);
  auto bound = load_bound_product(app.state(), product_work(product));
  ASSERT_TRUE(bound);
  // A product whose points are all disabled is still bound; it just has no points to offer.
  EXPECT_TRUE(bound->points.empty());
  // The builder edits this pair in place: the rules are added after the system text and the facts
  // are put in front of the user text, so both messages must already exist in that order.
  ChatMessages messages{make_system_message("S"), make_user_message("U")};
  build_product_fact_constraints(messages, *bound, false);
  EXPECT_EQ(messages[1].content,
            "【商品】（本作品绑定的商品资料，是唯一的事实来源）\n名称：小金管\n品牌：某牌\n价格 / 促销：99 元"
            "\n卖点：（无启用的卖点）\n品牌语气：亲切\n\nU");
  // With false the system text stops at the brand tone rule, whereas the storyboard prompt goes on
  // to ask for point_index.
  EXPECT_TRUE(messages[0].content.ends_with("按品牌语气写。"));

  auto prompt = lookup_content_type("product").storyboard_prompt(
      app.state(), {.project_id = product_work(product), .chapter_id = 1}, "x");
  ASSERT_TRUE(prompt && prompt->point_ids);
  EXPECT_TRUE(prompt->point_ids->empty());  // present, not absent

  // A product id alone is not enough: the work must also be of the product type.
  EXPECT_FALSE(load_bound_product(app.state(), product_work(product, "course")));
  EXPECT_FALSE(load_bound_product(app.state(), add_work("未绑", "product")));
  auto deleted = product_work(product);
  // The row stays and the work still points to it; the set deleted_at is what ends the binding.
  // This comes last because the checks above need the product live.
  exec(fmt::format("UPDATE product SET deleted_at = datetime('now') WHERE id = {}", product));
  EXPECT_FALSE(load_bound_product(app.state(), deleted));
}

// The outline request of each type on the wire, byte for byte.
TEST_F(ContentTypeDbTest, OutlineRequestBodiesOfEachType) {
  struct Case {
    OutlineRequest request;
    std::string body;
  };
  // The bodies are raw strings, so \n stands for the two characters that JSON puts on the wire.
  // The first request names no type and gets the novel prompt. The free one gets the same system
  // text, and its single mode changes nothing there.
  const Case cases[] = {
      {{.premise = "少年得剑", .genre = "玄幻", .chapter_count = 12},
       R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深网文大纲策划。根据用户设定生成分卷大纲与章节纲要。\n每卷的节奏要有起伏，不要每章都在升级或反转；允许有过渡章、日常章。\n严格按以下格式输出，不要任何额外解释、开场白或结语：\n每一卷单独一行，以「# 」开头写卷名（例：# 第一卷 微末少年）；\n该卷下每章单独一行，格式为「序号. 章节标题 | 一句话章纲」（例：1. 青石镇的雨 | 林夜归镇，雨夜遇袭，断剑初现异象）。"},{"role":"user","content":"一句话设定：少年得剑\n题材：玄幻\n期望章节数：约 12 章（请据此控制分卷数量与每卷章数）"}],"stream":true,"temperature":0.7})"},
      {{.premise = "咖啡店", .content_type = "free", .content_mode = "single"},
       R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深网文大纲策划。根据用户设定生成分卷大纲与章节纲要。\n每卷的节奏要有起伏，不要每章都在升级或反转；允许有过渡章、日常章。\n严格按以下格式输出，不要任何额外解释、开场白或结语：\n每一卷单独一行，以「# 」开头写卷名（例：# 第一卷 微末少年）；\n该卷下每章单独一行，格式为「序号. 章节标题 | 一句话章纲」（例：1. 青石镇的雨 | 林夜归镇，雨夜遇袭，断剑初现异象）。"},{"role":"user","content":"一句话设定：咖啡店"}],"stream":true,"temperature":0.7})"},
      {{.premise = "Excel 透视表",
        .length = "5分钟",
        .chapter_count = 4,
        .content_type = "course",
        .content_mode = "single"},
       R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深课程脚本策划。把用户给的主题拆成一节课的讲稿结构（线性段落）。\n结构建议顺序：导入(痛点/为什么学) → 讲解(核心知识点,可多段,由浅入深) → 示例/演示 → 小结/作业。\n严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 讲稿」；其后每段一行「序号. 段落名 | 一句话说明这段讲什么」。"},{"role":"user","content":"课程主题/本节核心：Excel 透视表\n目标时长：5分钟\n期望段落数：约 4 段"}],"stream":true,"temperature":0.7})"},
      {{.premise = "黑洞", .genre = "天文", .content_type = "science_video"}, R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深科普短视频系列策划。把用户给的主题拆成一个「短视频系列」——若干条各自独立、可单独发布的短视频分集，每集只聚焦主题下的一个子问题/一个角度，篇幅适合做成约 1 分钟的竖屏短视频。\n严格按以下格式输出，不要任何额外解释、开场白或结语：\n第一行固定输出系列名一行：「# 系列」；\n其后每个分集单独一行，格式为「序号. 分集标题 | 这一集用一句话讲清的那个点」（例：1. 我们怎么拍到黑洞的 | 用「地球那么大的望远镜」讲清事件视界望远镜的原理）。\n分集之间不重复、合起来覆盖主题主要看点；每集都能独立成片。"},{"role":"user","content":"系列主题：黑洞\n领域：天文"}],"stream":true,"temperature":0.7})"},
      {{.premise = "小熊刷牙", .content_type = "kids", .content_mode = "single"},
       R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深儿童绘本作者。把用户给的故事拆成一本绘本的分页结构（线性、循序推进）。\n结构建议：开场(交代主角/情境) → 起因 → 经过(小波折,可多页) → 转折/解决 → 温暖结尾(点出寓意)。\n严格按以下格式输出，不要任何额外解释：第一行输出卷名「# 绘本」；其后每页一行「序号. 这一页画面/情节 | 一句话说明这页发生什么」。语言简单、适龄。"},{"role":"user","content":"故事主题：小熊刷牙"}],"stream":true,"temperature":0.7})"},
      {{.premise = "口红", .chapter_count = 5, .content_type = "product"},
       R"({"model":"fake-model","messages":[{"role":"system","content":"你是资深带货短视频系列策划。把用户给的产品/品类拆成一组各自独立、可单独发布的带货短视频分集，每条聚焦一个卖点 / 一个单品 / 一个使用场景，适合做成约 1 分钟的竖屏短视频。\n严格按以下格式输出，不要任何额外解释：第一行输出系列名「# 系列」；其后每条一行「序号. 分集标题 | 这一条主打的卖点/角度」。分集不重复、合起来覆盖主要卖点。"},{"role":"user","content":"系列产品/品类：口红\n期望条数：约 5 条"}],"stream":true,"temperature":0.7})"},
  };
  for (const auto& c : cases) {
    // One answer is queued per request, in stream form because the outline asks for stream: true.
    // It is a lone volume heading, which is enough for generate_outline to succeed.
    vendor.enqueue(stream_answer({"# 卷"}));
    auto outline = generate_outline(*app.handle(), app.state(), c.request);
    ASSERT_TRUE(outline) << outline.error().text;
    EXPECT_EQ(vendor.last_request().body, c.body);
  }
}

}  // namespace
