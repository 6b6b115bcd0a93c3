// The selling-point extraction as a command: the request record, the request
// guard, and the high-severity terms that the compliance check finds in each
// kept draft.

#include <gtest/gtest.h>

#include "ai/ai_fixture.h"

namespace {

using namespace quarnelle::testing;

class ProductPointsCommand : public AiTest {};

TEST_F(ProductPointsCommand, DraftsCarryTheirHighRiskTerms) {
  vendor.enqueue(chat_answer(
      R"([{"text": "国家级工艺，最好用", "kind": "feature", "evidence": "国家级工艺"}, {"text": "续航持久", "kind": "benefit", "evidence": ""}])"));
  auto reply = app.invoke("ai_extract_product_points",
                          {{"request", {{"source_text", "国家级工艺，续航持久"}}}, {"requestId", "points-1"}});
  ASSERT_EQ(reply.kind, quarnelle::CommandReplyKind::ok) << reply.value.dump();
  ASSERT_EQ(reply.value["drafts"].size(), 2u);
  EXPECT_EQ(reply.value["drafts"][0]["risk_terms"], ojson::parse(R"(["国家级"])"));
  EXPECT_EQ(reply.value["drafts"][1]["risk_terms"], ojson::array());

  EXPECT_EQ(app.invoke("ai_extract_product_points", {{"request", {{"product_id", 1}}}}).kind,
            quarnelle::CommandReplyKind::argument_error);
  EXPECT_EQ(app.invoke("cancel_ai_request", {{"requestId", "points-2"}}).kind, quarnelle::CommandReplyKind::ok);
  auto cancelled = app.invoke("ai_extract_product_points",
                              {{"request", {{"source_text", "资料"}}}, {"requestId", "points-2"}});
  EXPECT_EQ(cancelled.value["code"], "CANCELLED");
}

}  // namespace
