// Selling-point extraction: limits, evidence found in the pasted text,
// duplicates, validation, kinds, usage rows and the risk terms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/ai_fixture.h"
#include "services/ai/selling_point_extraction.h"
#include "shared/unicode.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::ai;
using namespace quarnelle::testing;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class SellingPointTest : public AiTest {
 protected:
  Result<ExtractPointsResult> extract(ExtractPointsRequest request, CancelFlagView cancel = nullptr) {
    return run_advancing([&] { return extract_selling_points(app.state(), *clock, request, cancel, risk); });
  }
  std::int64_t product_with_points(int points) const {
    exec("INSERT INTO product (name) VALUES ('口红')");
    auto product = count("SELECT MAX(id) FROM product");
    for (int i = 0; i < points; ++i)
      exec(fmt::format("INSERT INTO product_point (product_id, text, order_index) VALUES ({}, '卖点{}', {})", product, i, i));
    return product;
  }
  HighRiskTerms risk = [](AppState&, std::string_view text, std::optional<std::int64_t>, std::optional<std::int64_t>)
      -> Result<std::vector<std::string>> {
    std::vector<std::string> terms;
    if (text.find("最") != std::string_view::npos) terms = {"最", "最"};
    return terms;
  };
};

TEST_F(SellingPointTest, LimitsOfTheRun) {
  struct Case {
    int existing;
    std::uint32_t max_drafts;
  };
  for (auto c : {Case{95, 5}, Case{60, 30}, Case{0, 30}}) {
    vendor.enqueue(chat_answer("[]"));
    auto result = extract({.product_id = product_with_points(c.existing), .source_text = "资料"});
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_EQ(result->max_drafts, c.max_drafts);
  }
  vendor.enqueue(chat_answer("[]"));
  EXPECT_EQ(extract({.source_text = "资料"})->max_drafts, 30u);

  exec("DELETE FROM api_provider");
  struct Refusal {
    ExtractPointsRequest request;
    std::string message;
  };
  const Refusal refusals[] = {
      {{.source_text = " \u200b\n"}, "参数无效: 请先粘贴商品详情或页面文字"},
      {{.source_text = std::string(2 * 1024 * 1024 + 1, 'a')}, "参数无效: 商品资料过大（上限 2 MB），请只粘贴详情页正文"},
      {{.product_id = product_with_points(100), .source_text = "资料"}, "参数无效: 该商品已有 100 条卖点，已达上限 100，无法再提炼"},
      {{.product_id = 4242, .source_text = "资料"}, "未找到: 商品 '4242' 不存在"},
  };
  for (const auto& r : refusals) {
    auto refused = extract(r.request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_app_error(refused.error()), r.message);
  }
}

TEST_F(SellingPointTest, ProposalsCheckedOneByOne) {
  auto product = product_with_points(1);  // 卖点0
  const std::string source = "  这款口红 色号 齐全，ABC 持久不脱色\u200b。  ";
  const std::string long_text = repeat("长", 201);
  std::string answer = "[";
  answer += R"({"text":"色号齐全","kind":"Offer ","evidence":"色号齐全"},)";                // spacing differs
  answer += R"({"text":"持久","kind":"其他","evidence":"ａｂｃ 持久"},)";                   // full width, case
  answer += R"({"text":"没有出处","evidence":"资料里没有"},)";                               // kind missing, not found
  answer += R"({"text":"卖点０。","kind":"feature","evidence":""},)";                       // an existing point
  answer += R"({"text":"持久","kind":"benefit","evidence":""},)";                          // an earlier draft
  answer += R"("一句话",)";                                                                 // not an object
  answer += R"({"text":[1,2],"kind":"feature","evidence":""},)";                           // text an array
  answer += R"({"text":")" + long_text + R"(","evidence":""},)";                          // too long
  answer += R"({"text":"  ","evidence":""},)";                                             // blank
  answer += R"({"text":"最好用","kind":true,"evidence":12})";                              // risk terms
  answer += "]";
  vendor.enqueue(chat_answer(answer));
  auto result = extract({.project_id = 3, .product_id = product, .source_text = std::string(source)});
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(nlohmann::ordered_json(result->drafts).dump(),
            R"([{"text":"色号齐全","kind":"offer","evidence":"色号 齐全","unverified":false,"kind_defaulted":false,"risk_terms":[]},)"
            R"({"text":"持久","kind":"feature","evidence":"ABC 持久","unverified":false,"kind_defaulted":true,"risk_terms":[]},)"
            R"({"text":"没有出处","kind":"feature","evidence":"","unverified":true,"kind_defaulted":true,"risk_terms":[]},)"
            R"({"text":"最好用","kind":"feature","evidence":"","unverified":true,"kind_defaulted":true,"risk_terms":["最"]}])");
  std::vector<std::string> dropped;
  for (const auto& d : result->dropped) dropped.push_back(d.text + " | " + d.reason);
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "卖点０。 | 与已有卖点或前面的草稿重复",
                         "持久 | 与已有卖点或前面的草稿重复",
                         "\"一句话\" | 格式不对（不是卖点对象）",
                         R"({"text":[1,2],"kind":"feature","evidence":""} | 格式不对（不是卖点对象）)",
                         repeat("长", 60) + "… | 参数无效: 卖点过长（201 字，上限 200 字）",
                         " | 参数无效: 卖点内容不能为空",
                     }));
  auto sent = last_messages();
  EXPECT_EQ(sent[1].content, "【商品资料】\n" + std::string(trim_unicode_whitespace(source)) +
                                 "\n\n【已有卖点】（以下已经录入，不要重复输出）\n- 卖点0");
  EXPECT_TRUE(sent[0].content.ends_with("最多 30 条，按重要程度排序。只输出 JSON 数组本身，不要解释、前后缀文字或 Markdown 代码围栏。"));
  EXPECT_EQ(std::count(sent[0].content.begin(), sent[0].content.end(), '\n'), 5);
  EXPECT_EQ(vendor.last_request().json()["temperature"].dump(), "0.3");
}

TEST_F(SellingPointTest, TheThirtyFirstDistinctProposalIsOverTheLimit) {
  std::string answer = "[";
  for (int i = 0; i < 32; ++i) answer += fmt::format(R"({{"text":"卖点{}","kind":"feature","evidence":""}},)", i);
  answer += R"({"text":"卖点30","kind":"feature","evidence":""}])";
  vendor.enqueue(chat_answer(answer));
  auto result = extract({.source_text = "资料"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->drafts.size(), 30u);
  ASSERT_EQ(result->dropped.size(), 3u);
  EXPECT_EQ(result->dropped[0].reason, "超出本次条数上限（30 条）");
  EXPECT_EQ(result->dropped[2].reason, "与已有卖点或前面的草稿重复");  // its key stayed in the set
}

TEST_F(SellingPointTest, EveryRequestIsAUsageRowAndCancelStopsTheRun) {
  vendor.enqueue(chat_answer("不是 JSON"));
  vendor.enqueue(chat_answer("[]"));
  ASSERT_TRUE(extract({.project_id = 9, .source_text = "资料"}));
  EXPECT_EQ(text("SELECT group_concat(kind || ':' || note || ':' || project_id, ' / ') FROM ai_usage"),
            "extract_points:首次请求:9 / extract_points:JSON 修复重试:9");

  std::atomic<bool> cancel{true};
  auto cancelled = extract({.source_text = "资料"}, &cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(display_app_error(cancelled.error()), "已取消");

  risk = [](AppState&, std::string_view, std::optional<std::int64_t>, std::optional<std::int64_t>)
      -> Result<std::vector<std::string>> { return fail(AppError::custom("词库坏了")); };
  vendor.enqueue(chat_answer(R"([{"text":"好","evidence":""}])"));
  LogCapture log("quarnelle_lib::services::ai");
  auto unchecked = extract({.source_text = "资料"});
  ASSERT_TRUE(unchecked);
  EXPECT_TRUE(unchecked->drafts[0].risk_terms.empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"提炼卖点：草稿合规检查失败（不影响返回）：词库坏了"});
}

}  // namespace
