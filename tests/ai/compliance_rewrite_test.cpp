// Compliant rewrites: finding the hit again, cutting its sentence, the
// offline re-check with each of its drop reasons, and the command against the
// fake chat vendor (prompt, usage rows, the request guard).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/compliance_rewrite.h"
#include "services/text_rules/text_chars.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

// Follows one rewrite from the hit's position to the reply: UTF-16 offsets become character
// positions, the sentence around them is cut out, and the model's suggestions are screened against
// that sentence. The first two tests call the locating and cutting functions on plain strings. The
// later ones share a fixture with a database, one work and a fake chat vendor whose answers are
// queued before the command is invoked. The command test runs in a fixed order, because rows
// inserted or edited by an early step are still there for the later ones.
TEST(RewriteHitPlace, Utf16OffsetsToCharacters) {
  const std::u32string text = U"😀最好用😀";  // UTF-16: 2 + 1 + 1 + 1 + 2 = 7
  struct Case {
    std::uint64_t start, end;
    std::optional<std::pair<std::size_t, std::size_t>> span;
  };
  // Ends are exclusive: {2, 4} steps over the two units of the first emoji and gives characters 1
  // to 3. An offset between the two halves of an emoji has no character position, so the result is
  // no span instead of a rounded one.
  const std::vector<Case> cases = {
      {2, 4, std::pair<std::size_t, std::size_t>{1, 3}},
      {5, 7, std::pair<std::size_t, std::size_t>{4, 5}},  // ends at the end of the text
      {2, 2, std::nullopt},
      {3, 2, std::nullopt},
      {1, 4, std::nullopt},  // inside the first emoji
      {5, 6, std::nullopt},  // inside the last one
      {5, 8, std::nullopt},  // past the text
  };
  for (const auto& c : cases) EXPECT_EQ(locate_utf16_span(text, c.start, c.end), c.span) << c.start << "-" << c.end;
}

TEST(RewriteHitSentence, CutAtTerminatorsAndLineBreaks) {
  struct Case {
    std::u32string text;
    std::u32string term;
    std::string sentence;
  };
  // Terminators in a row stay with the sentence they end, and so do closing quotes after them. In
  // the third case the 」 after 。 therefore belongs to the sentence before, and the two spaces
  // behind it are skipped. A line break ends a sentence that has no terminator, with the blanks
  // before it trimmed.
  const std::vector<Case> cases = {
      {U"第一句。这是最好的！！后面", U"最好", "这是最好的！！"},
      {U"开头。「这是最好的。」」 然后最好", U"最好", "「这是最好的。」」"},
      {U"上句。」  最好的在这里", U"最好", "最好的在这里"},
      {U"一行没有句号最好   \n下一行", U"最好", "一行没有句号最好"},
      {U"结尾就是最好", U"最好", "结尾就是最好"},
  };
  for (const auto& c : cases) {
    // The search runs on a u32string, so s counts characters, which is the unit cut_hit_sentence
    // takes.
    const std::size_t s = c.text.find(c.term);
    auto cut = cut_hit_sentence(c.text, s, s + c.term.size());
    ASSERT_TRUE(cut) << compliance::encode_utf8(c.text);
    EXPECT_EQ(cut->text, c.sentence);
  }
  // 198 characters plus the two of the hit make exactly 200, the longest sentence still accepted.
  const std::u32string at_limit = std::u32string(198, U'字') + U"最好";
  EXPECT_TRUE(cut_hit_sentence(at_limit, 198, 200));
  // One more character in front makes 201 and shifts the hit from 198–200 to 199–201.
  const std::u32string over = U"字" + at_limit;
  auto refused = cut_hit_sentence(over, 199, 201);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "命中所在的句子过长（201 字，上限 200 字），请先手动断句后再试");
  // Positions in UTF-16 count an emoji twice.
  auto emoji = cut_hit_sentence(U"😀。最好", 2, 4);
  ASSERT_TRUE(emoji);
  // The emoji is character 0 and 。 is character 1, so the sentence starts at character 2. In
  // UTF-16 the emoji takes units 0 and 1, which puts the same start at 3 and the end at 5.
  EXPECT_EQ(emoji->start, 2u);
  EXPECT_EQ(emoji->utf16_start, 3u);
  EXPECT_EQ(emoji->utf16_end, 5u);
}

class RewriteTest : public AiTest {
 protected:
  RewriteTest() { work = add_work("带货", "novel"); }
  std::int64_t work = 0;
};

TEST_F(RewriteTest, EachDropReason) {
  const std::string sentence = "这款500毫升的杯子是最好的选择";
  // Order matters here: a duplicate needs its twin earlier in the list, and the last two items are
  // over the limit only because three were accepted before them. The NUL item passes its length, 3
  // + 1 + 3 bytes, since a plain literal would end at the NUL. The full-width item equals the
  // sentence once width and spaces are ignored, and that reason wins although it also contains 最好.
  const std::vector<ojson> items = {
      42,
      " \u200b ",
      std::string("含\0空", 7),
      std::string(401, 'a'),
      "这款５００毫升的杯子 是最好的选择",
      "这款500毫升的杯子很不错",
      {{"text", "这款500毫升的杯子很不错"}},
      "这款杯子最好不过",
      "这款500毫升的杯子是顶级的选择",
      "这款500毫升的杯子能治愈失眠",
      "这款0.5升的杯子值得一试",
      "这款500毫升的杯子有3年质保",
      "这款500毫升的 Thermos 杯子",
      "这款500毫升的杯子很好用",
      "这款500毫升的杯子很耐用",
      "这款500毫升的杯子很好看",
  };
  auto result = recheck_suggestions(app.state(), work, "最好", sentence, items);
  ASSERT_TRUE(result) << result.error().text;
  // 0.5升 survives because it is the same amount as the 500毫升 of the sentence, while 3年 has no
  // counterpart there and counts as a new claim. Accepted items keep the order in which the model
  // gave them.
  EXPECT_EQ(result->suggestions, (std::vector<std::string>{"这款500毫升的杯子很不错", "这款0.5升的杯子值得一试",
                                                            "这款500毫升的杯子很好用"}));
  std::vector<std::string> reasons;
  for (const auto& d : result->dropped) reasons.push_back(d.text + " | " + d.reason);
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         "42 | 格式不对（不是文字）",
                         " \u200b  | 空内容",
                         "含空 | 含不允许的 NUL 字符",
                         std::string(401, 'a') + " | 过长（401 字，上限 400 字）",
                         "这款５００毫升的杯子 是最好的选择 | 与原句相同",
                         "这款500毫升的杯子很不错 | 与前面的建议重复",
                         "这款杯子最好不过 | 仍含命中词「最好」",
                         "这款500毫升的杯子是顶级的选择 | 新增中 / 高级命中词「顶级」",
                         "这款500毫升的杯子能治愈失眠 | 新增功效 / 疗效类用语「治愈」（改写建议里一律不新增这类词）",
                         "这款500毫升的杯子有3年质保 | 新增了原句没有的说法「3年」",
                         "这款500毫升的 Thermos 杯子 | 新增了原句没有的说法「Thermos」",
                         "这款500毫升的杯子很耐用 | 超出 3 条",
                         "这款500毫升的杯子很好看 | 超出 3 条",
                     }));
  EXPECT_EQ(result->note, "");

  auto none = recheck_suggestions(app.state(), work, "最好", sentence, {});
  EXPECT_EQ(none->note, "模型没有给出可用的改写建议；可以重试，或参考词库的替换说法手动改写。");
  // The note tells an empty answer from one whose items were all dropped, and for the latter it
  // gives the number dropped, here 2.
  auto all_dropped = recheck_suggestions(app.state(), work, "最好", sentence, {42, "这款杯子最好"});
  EXPECT_EQ(all_dropped->note, "模型给出的 2 条建议都被离线复检剔除，没有可填入的建议；可以重试，或参考词库的替换说法手动改写。");
  // A hint-level word that is new does not drop a rewrite; a strict-only word
  // already in the sentence does not either.
  auto kept = recheck_suggestions(app.state(), work, "顶级", "顶级好物能治愈", {"首选好物能治愈"});
  EXPECT_EQ(kept->suggestions, (std::vector<std::string>{"首选好物能治愈"}));
}

TEST_F(RewriteTest, CommandAgainstTheVendor) {
  // In UTF-16 units the text runs 开场。 0–2, 😀 3–4, 这是 5–6, 最好 7–8, which gives the request's 7 and
  // 9. By characters the sentence ends at 12, by units at 13.
  const std::int64_t chapter = add_chapter(work, "第一章", "开场。😀这是最好的杯子！结尾", 0);
  exec(fmt::format("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, narration) VALUES "
                   "({}, {}, 1, 1, '口播里最好')", work, chapter));
  const std::int64_t shot = count("SELECT MAX(id) FROM storyboard_shot");
  // The two accepted shapes of a suggestion, a bare string and an object with a text field, are
  // mixed in one answer.
  vendor.enqueue(chat_answer(R"(["这是很棒的杯子！", {"text": "这是好用的杯子！"}])"));
  ojson request = {{"project_id", work}, {"source", {{"kind", "chapter"}, {"chapter_id", chapter}}},
                   {"utf16_start", 7}, {"utf16_end", 9}, {"term", " 最好 "}};
  auto reply = app.invoke("ai_suggest_compliance_rewrite", {{"request", request}, {"requestId", "r1"}});
  ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
  EXPECT_EQ(reply.value["term"], "最好");
  EXPECT_EQ(reply.value["sentence"], ojson::parse(R"({"text":"😀这是最好的杯子！","start":3,"end":12,"utf16_start":3,"utf16_end":13})"));
  EXPECT_EQ(reply.value["suggestions"], ojson::parse(R"(["这是很棒的杯子！","这是好用的杯子！"])"));
  // The order of the reply's keys is compared too, not just their presence.
  std::vector<std::string> keys;
  for (const auto& [k, v] : reply.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"disclaimer", "notice", "term", "sentence", "suggestions", "dropped", "note"}));
  const auto messages = last_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].content.find("给出 1–3 个改写版本") != std::string::npos);
  EXPECT_TRUE(messages[0].content.find("① 去掉标出的用语「最好」") != std::string::npos);
  EXPECT_TRUE(messages[1].content.starts_with("【标出的用语】最好\n【原句】😀这是最好的杯子！"));
  EXPECT_EQ(text("SELECT kind || '|' || COALESCE(shot_id, 'none') || '|' || note FROM ai_usage"),
            "compliance_rewrite|none|估算；首次请求第 1 次发送");

  // A shot source: its usage row carries the shot.
  vendor.enqueue(chat_answer("[]"));
  // The spaces around the field name are trimmed before it is matched. 最好 is at 3 to 5 in 口播里最好.
  ojson shot_request = {{"project_id", work}, {"source", {{"kind", "shot"}, {"shot_id", shot}, {"field", " narration "}}},
                        {"utf16_start", 3}, {"utf16_end", 5}, {"term", "最好"}};
  auto empty = app.invoke("ai_suggest_compliance_rewrite", {{"request", shot_request}});
  ASSERT_EQ(empty.kind, CommandReplyKind::ok) << empty.value.dump();
  EXPECT_EQ(empty.value["note"], "模型没有给出可用的改写建议；可以重试，或参考词库的替换说法手动改写。");
  EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM ai_usage WHERE shot_id = {}", shot)), 1);

  struct Refusal {
    ojson request;
    std::string message;
  };
  // The first three leave the hit unmet in different ways: 8 to 9 covers 好 alone, 3 to 4 splits
  // the emoji, and 顶级 is not the word at 7. The blank text has its own message even though 7 to 9
  // lies outside it.
  const std::vector<Refusal> refusals = {
      {{{"utf16_start", 8}}, "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {{{"utf16_start", 3}, {"utf16_end", 4}}, "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {{{"term", "顶级"}}, "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试"},
      {{{"term", " \u200b"}}, "参数无效: 命中词为空"},
      {{{"project_id", 999}}, "未找到: 作品 '999' 不存在"},
      {{{"source", {{"kind", "chapter"}, {"chapter_id", 999}}}}, "未找到: 章节 '999' 不存在"},
      {{{"source", {{"kind", "text"}, {"text", "  "}}}}, "参数无效: 要改写的文字为空"},
      {{{"source", {{"kind", "shot"}, {"shot_id", shot}, {"field", "action"}}}},
       "参数无效: 字段「action」不在改写范围（分镜只支持 narration / dialogue，文字卡镜另支持 action）"},
  };
  for (const auto& r : refusals) {
    ojson changed = request;
    // Top-level keys are replaced whole, so a changed source keeps nothing of the old one, and the
    // rest of the request stays valid. The refusal can then come from the changed part alone.
    for (const auto& [k, v] : r.request.items()) changed[k] = v;
    auto refused = app.invoke("ai_suggest_compliance_rewrite", {{"request", changed}});
    ASSERT_EQ(refused.kind, CommandReplyKind::error) << changed.dump();
    EXPECT_EQ(refused.value["message"], r.message) << changed.dump();
  }
  const std::int64_t other = add_work("别的");
  ojson foreign = request;
  foreign["project_id"] = other;
  EXPECT_EQ(app.invoke("ai_suggest_compliance_rewrite", {{"request", foreign}}).value["message"],
            fmt::format("参数无效: 章节 {} 不属于作品 {}", chapter, other));
  // After an edit before the hit, the same request no longer meets it.
  exec(fmt::format("UPDATE chapter SET content = '开场。😀 这是最好的杯子！' WHERE id = {}", chapter));
  // The space added after the emoji moves 最好 to 8, so units 7 to 9 now read 是最.
  EXPECT_EQ(app.invoke("ai_suggest_compliance_rewrite", {{"request", request}}).value["message"],
            "参数无效: 命中词已不在原处（文字可能已修改），请重新体检后再试");
  // A request without its required fields fails as an argument error, a different reply kind from
  // the refusals above.
  EXPECT_EQ(app.invoke("ai_suggest_compliance_rewrite", {{"request", {{"project_id", work}}}}).kind,
            CommandReplyKind::argument_error);

  // A cancel that arrives first cancels the call under its id, once.
  EXPECT_EQ(app.invoke("cancel_ai_request", {{"requestId", "early"}}).kind, CommandReplyKind::ok);
  // The shot request is used because its narration was not edited; the chapter request would now
  // be refused for its moved hit.
  auto cancelled = app.invoke("ai_suggest_compliance_rewrite", {{"request", shot_request}, {"requestId", "early"}});
  EXPECT_EQ(cancelled.value["code"], "CANCELLED");
}

}  // namespace
