// The AI fact review: the states in which no model is asked, the reading of
// the model's answer (segments, quotes verified against the text, the cap),
// and the command against the fake chat vendor.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/fact_review.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

// Checks the fact review at two levels: review_answer() alone with a hand-written model answer,
// and the ai_review_facts command against the fake vendor. An answer names a segment by its number
// counted from 1 and quotes from it; a quote found in that segment becomes a hint with its
// position, and everything else lands in the dropped list with a reason. The command tests share
// one work, chapter and product, and the product has to be bound to the work before a model can be
// asked. The rule-based report is returned even when the model is not asked.
compliance::ScanText segment(std::string text, std::string label = "口播") {
  return {"shot", 7, "narration", std::move(label), 3, 1, std::move(text)};
}

TEST(FactReviewAnswer, SegmentsQuotesAndTheCap) {
  // The letters are full-width while the answer quotes them as plain lower case. Matching ignores
  // width and case, but the hint must return the wording of the text.
  const auto first = segment("续航 20 天，ＡＢＣ认证");
  const auto second = segment("容量500ml，容量500ml", "对白");
  // Holds pointers, so both segments have to outlive the review.
  const std::vector<const compliance::ScanText*> segments = {&first, &second};
  // A segment number may be an integer or a string of digits with blanks around it; "2.0", 2.0, 0,
  // -1, 3 and a missing number are all refused. The quote 20 is given as a number, is read as "20"
  // and is found in the first segment. An entry that is not an object is recorded as dropped with
  // an empty quote.
  const std::vector<ojson> answer = {
      {{"segment", 1}, {"quote", "abc认证"}, {"reason", "  缺认证  "}},
      {{"segment", " 2 "}, {"quote", "500ML"}, {"reason", 42}},
      {{"segment", "2.0"}, {"quote", "500ml"}},
      {{"segment", 2.0}, {"quote", "500ml"}},
      {{"segment", 0}, {"quote", "500ml"}},
      {{"segment", -1}, {"quote", "500ml"}},
      {{"segment", 3}, {"quote", std::string(70, 'q')}},
      {{"quote", "500ml"}},
      {{"segment", 1}, {"quote", "30 天"}},
      {{"segment", 1}, {"quote", " "}},
      {{"segment", 1}, {"quote", 20}, {"reason", " "}},
      "not an object",
  };
  const FactAiReview review = review_answer(segments, answer);
  EXPECT_EQ(review.status, "done");
  EXPECT_EQ(review.note, "AI 复核只作补充提示，不改动规则结论；引文已核对为原文");
  // The hints come from the first, second and eleventh entries of the answer.
  ASSERT_EQ(review.hints.size(), 3u);
  const nlohmann::ordered_json hints = review.hints;  // as the page receives them
  EXPECT_EQ(hints[0]["quote"], "ＡＢＣ认证");
  EXPECT_EQ(hints[0]["reason"], "缺认证");
  // Offsets count characters and the end is exclusive: eight characters precede Ａ, and the five of
  // ＡＢＣ认证 end at 13.
  EXPECT_EQ(hints[0]["start"], 8);
  EXPECT_EQ(hints[0]["end"], 13);
  EXPECT_EQ(hints[1]["quote"], "500ml");
  EXPECT_EQ(hints[1]["start"], 2);  // the first occurrence
  EXPECT_EQ(hints[1]["reason"], "42");
  EXPECT_EQ(hints[1]["label"], "对白");
  EXPECT_EQ(hints[2]["quote"], "20");
  // A blank reason is replaced by this default sentence.
  EXPECT_EQ(hints[2]["reason"], "AI 认为商品资料里找不到依据");
  std::vector<std::string> keys;
  for (const auto& [k, v] : hints[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"quote", "reason", "target_kind", "target_id", "field", "label",
                                            "chapter_id", "shot_no", "start", "end", "utf16_start", "utf16_end"}));
  // Joins quote and reason, so one comparison checks both along with their order.
  std::vector<std::string> dropped;
  for (const auto& d : review.dropped) dropped.push_back(d.quote + " | " + d.reason);
  // The quote of 70 letters is recorded with its first 60 only.
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "500ml | 段号缺失或超出范围",
                         "500ml | 段号缺失或超出范围",
                         "500ml | 段号缺失或超出范围",
                         "500ml | 段号缺失或超出范围",
                         std::string(60, 'q') + " | 段号缺失或超出范围",
                         "500ml | 段号缺失或超出范围",
                         "30 天 | 引文不是该段原文（找不到逐字对应）",
                         "  | 引文不是该段原文（找不到逐字对应）",
                         " | 段号缺失或超出范围",
                     }));

  // Thirty hints at most; a later bad segment still gets its own reason.
  std::vector<ojson> many(31, {{"segment", 1}, {"quote", "认证"}});
  // The first 30 of the 31 good entries fill the cap and the last is dropped for it. Segment 9
  // does not exist, and since the number is checked before the cap, its reason names the number.
  many.push_back({{"segment", 9}, {"quote", "认证"}});
  const FactAiReview capped = review_answer(segments, many);
  EXPECT_EQ(capped.hints.size(), 30u);
  ASSERT_EQ(capped.dropped.size(), 2u);
  EXPECT_EQ(capped.dropped[0].reason, "超出条数上限");
  EXPECT_EQ(capped.dropped[1].reason, "段号缺失或超出范围");
}

class FactReviewTest : public AiTest {
 protected:
  // Leaves the product unbound, so the first state of the next test needs no extra setup.
  FactReviewTest() {
    work = add_work("带货", "product");
    chapter = add_chapter(work, "第一章", "续航20天，通过SGS检测", 0);
    exec("INSERT INTO product (name, specs) VALUES ('充电宝', '[{\"key\":\"续航\",\"value\":\"20天\"}]')");
    // The highest id belongs to the row just inserted.
    product = count("SELECT MAX(id) FROM product");
  }
  // The scope sits inside "request", while the request id is an argument of the command itself.
  CommandReply review(const ojson& scope, const std::optional<std::string>& request_id = std::nullopt) const {
    ojson args = {{"request", {{"scope", scope}}}};
    if (request_id) args["requestId"] = *request_id;
    return app.invoke("ai_review_facts", args);
  }
  void bind() const { exec(fmt::format("UPDATE project SET product_id = {} WHERE id = {}", product, work)); }
  std::int64_t work = 0, chapter = 0, product = 0;
};

// Each step clears the obstacle before it and meets the next: no bound product, blank text, text
// over the limit, a provider without a key, no provider at all.
TEST_F(FactReviewTest, StatesWithoutAModelCall) {
  const ojson scope = {{"kind", "chapter"}, {"chapter_id", chapter}};
  auto unbound = review(scope);
  ASSERT_EQ(unbound.kind, CommandReplyKind::ok) << unbound.value.dump();
  EXPECT_EQ(
      unbound.value["ai"],
      ojson::parse(
          R"({"status":"no_product","note":"作品未绑定商品（或商品已删除），没有商品资料可供 AI 复核","hints":[],"dropped":[]})"));
  // The report equals what check_facts gives for the same scope, so a missing AI part does not
  // change the rule results.
  EXPECT_EQ(unbound.value["report"], app.invoke("check_facts", {{"scope", scope}}).value);

  bind();
  exec(fmt::format("UPDATE chapter SET content = '  ' WHERE id = {}", chapter));
  EXPECT_EQ(review(scope).value["ai"]["status"], "nothing");

  // One character over the limit is refused; with exactly 20000 below, the review moves on to the
  // provider check.
  exec(fmt::format("UPDATE chapter SET content = '{}' WHERE id = {}", std::string(20001, 'a'), chapter));
  EXPECT_EQ(review(scope).value["ai"]["note"],
            "文字共 20001 字，超过 AI 复核上限 20000 字，请按章或按镜复核；以下只有规则结果");

  exec(fmt::format("UPDATE chapter SET content = '{}' WHERE id = {}", std::string(20000, 'a'), chapter));
  // A row without a key and a missing row give different notes.
  exec("UPDATE api_provider SET api_key_enc = NULL");
  EXPECT_EQ(review(scope).value["ai"]["note"], "聊天供应商未配置完整（缺端点或 Key），只有规则结果");
  exec("DELETE FROM api_provider");
  EXPECT_EQ(review(scope).value["ai"]["note"], "未配置聊天供应商，只有规则结果");
  EXPECT_TRUE(vendor.requests().empty());

  // A product as scope fails the whole command instead of yielding a state, because the product
  // card is what the text is compared with.
  EXPECT_EQ(review({{"kind", "product"}, {"product_id", product}}).value["message"],
            "参数无效: 事实核对比对的是作品文字与商品资料；商品卡本身就是比对依据，不能作为核对范围");
}

TEST_F(FactReviewTest, ReviewedByTheVendor) {
  bind();
  // The answer is fenced and quotes in lower case; the hint below must show SGS检测 as the chapter
  // has it.
  vendor.enqueue(chat_answer(R"(```json
[{"segment": 1, "quote": "sgs检测", "reason": "资料里没有检测报告"}]
```)"));
  auto reply = review({{"kind", "chapter"}, {"chapter_id", chapter}}, "fact-1");
  ASSERT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
  EXPECT_EQ(reply.value["ai"]["status"], "done");
  ASSERT_EQ(reply.value["ai"]["hints"].size(), 1u);
  EXPECT_EQ(reply.value["ai"]["hints"][0]["quote"], "SGS检测");
  EXPECT_EQ(reply.value["ai"]["hints"][0]["label"], "章节「第一章」正文");
  const auto messages = last_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].content.find("最多 30 条。") != std::string::npos);
  // The number in brackets is what the answer's "segment" refers to.
  EXPECT_EQ(
      messages[1].content,
      "【商品资料】\n- 商品名称：充电宝\n- 参数：续航：20天\n\n【文案】\n[1] 章节「第一章」正文\n续航20天，通过SGS检测");
  EXPECT_EQ(text("SELECT kind || '|' || project_id || '|' || note FROM ai_usage"),
            fmt::format("fact_check|{}|估算；首次请求第 1 次发送", work));

  // The same id can be used again once the call has ended.
  vendor.enqueue(chat_answer("[]"));
  EXPECT_EQ(review({{"kind", "chapter"}, {"chapter_id", chapter}}, "fact-1").value["ai"]["status"], "done");
  // The cancel arrives before any call with this id. It is remembered and stops the next one, so
  // no answer is queued for it.
  EXPECT_EQ(app.invoke("cancel_ai_request", {{"requestId", "fact-2"}}).kind, CommandReplyKind::ok);
  EXPECT_EQ(review({{"kind", "chapter"}, {"chapter_id", chapter}}, "fact-2").value["code"], "CANCELLED");
}

}  // namespace
