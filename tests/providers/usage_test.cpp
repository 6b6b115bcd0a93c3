// Usage accounting: recorded rows, unit prices and the summary filter.
#include <gtest/gtest.h>

#include "core/state.h"
#include "database/settings_store.h"
#include "database/statement.h"
#include "services/usage/token_estimate.h"
#include "services/usage/usage.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace {

using namespace quarnelle;
using namespace quarnelle::testing;
using Json = nlohmann::ordered_json;

// An empty cost mirrors a NULL est_cost, the state of a call recorded without a usable price. It
// is kept apart from a cost of zero.
struct UsageRow {
  std::int64_t units;
  std::optional<double> cost;
  std::string status;
  std::string note;
};

// Rows come back in id order, so rows[0] is the first call recorded and back() the latest. Any
// database error ends in value() on a failed result, so this must not be called once a test has
// dropped the table.
std::vector<UsageRow> usage_rows(const TestApp& app) {
  return app.state()
      .db.with_lock([&](database::Connection& c) -> Result<std::vector<UsageRow>> {
        QN_TRY(auto s, c.prepare("SELECT units, est_cost, status, note FROM ai_usage ORDER BY id"));
        return database::collect_rows(s, [](const database::Row& r) -> Result<UsageRow> {
          UsageRow row;
          QN_TRY(row.units, r.integer(0));
          QN_TRY(row.cost, r.optional_real(1));
          QN_TRY(row.status, r.text(2));
          QN_TRY(row.note, r.text(3));
          return row;
        });
      })
      .value();
}

// ASSERT_TRUE in a void helper returns from the helper alone. A failed statement is reported, but
// the calling test carries on.
void run_sql(const TestApp& app, const std::string& sql) {
  ASSERT_TRUE(app.state().db.with_lock([&](database::Connection& c) { return c.exec_batch(sql); }));
}

// A character of Chinese text counts one token and other characters a quarter, with the sum
// rounded up: "abcde" is 5 / 4 = 1.25, so 2, and "你好a" is 2 + 0.25, so 3.
TEST(TokenEstimate, CjkCountsOneOthersAQuarter) {
  EXPECT_EQ(estimate_tokens(""), 0u);
  EXPECT_EQ(estimate_tokens("abcde"), 2u);
  EXPECT_EQ(estimate_tokens("你好"), 2u);
  EXPECT_EQ(estimate_tokens("你好a"), 3u);
}

// Four calls are recorded under changing conditions and then read back together: no price yet, a
// price set, a provider failure, and an error of another kind. The same three messages are used
// each time, so differences in units come from the answer.
TEST(Usage, RecordsUnitsCostAndFailures) {
  TestApp app;
  auto provider = app.invoke("create_provider", {{"input", {{"name", "p"}, {"endpoint", "e"}, {"model", "m"}}}})
                      .value.get<std::int64_t>();
  // Contents estimating to 10, 20 and 5 tokens; an answer of 15.
  std::vector<brenlow::ChatMessage> messages = {
      {"system", std::string(40, 'a')}, {"user", std::string(40, 'b') + "十个汉字十个汉字十个"}, {"user", "五个汉字呀"}};
  UsageContext context{7, std::nullopt, "extract_points", provider};
  record_ai_usage(app.state(), context, messages, std::string(60, 'x'), "首次请求");
  // The price is trimmed and loses its trailing zero, so it reads back as "0.002". It is set
  // between two identical calls to show that a price applies to later rows and is not filled in
  // for the row already stored.
  ASSERT_TRUE(app.invoke("set_usage_price", {{"providerId", provider}, {"price", " 0.0020 "}}).is_ok());
  EXPECT_EQ(app.invoke("get_usage_price", {{"providerId", provider}}).value, "0.002");
  record_ai_usage(app.state(), context, messages, std::string(60, 'x'), "首次请求");
  // A failed call has no answer to count, so it is recorded with the prompt's 10 + 20 + 5 = 35
  // units. Its note joins the caller's text with the error kind and the HTTP status.
  record_ai_usage(app.state(), context, messages,
                  std::unexpected(AppError::provider(429, ProviderErrorKind::RateLimited, "供应商限流")), "JSON 修复重试");
  // An error that is not a provider error is noted as OTHER. Its own message "x" does not get into
  // the note.
  record_ai_usage(app.state(), context, messages, std::unexpected(AppError::custom("x")), "n");
  auto rows = usage_rows(app);
  ASSERT_EQ(rows.size(), 4u);
  // 10 + 20 + 5 for the messages and 15 for the answer. The user message reaches 20 from 40
  // letters (10) plus 10 Chinese characters (10).
  EXPECT_EQ(rows[0].units, 50);
  EXPECT_FALSE(rows[0].cost);
  // 50 units at 0.002 per thousand: 50 / 1000 * 0.002 = 0.0001.
  EXPECT_DOUBLE_EQ(*rows[1].cost, 0.0001);
  EXPECT_EQ(rows[2].units, 35);
  EXPECT_EQ(rows[2].status, "error");
  EXPECT_EQ(rows[2].note, "JSON 修复重试；失败：PROVIDER_RATE_LIMITED 429");
  EXPECT_EQ(rows[3].note, "n；失败：OTHER");

  // A stored price that no longer validates: warned, row without cost, command reports it.
  ASSERT_TRUE(upsert_app_config(app.state().db, "usage_price_" + std::to_string(provider), "abc"));
  // Created after the earlier calls, so the single message expected below belongs to the next
  // call.
  LogCapture log("quarnelle_lib::services::usage");
  record_ai_usage(app.state(), context, messages, std::string("ok"), "");
  EXPECT_FALSE(usage_rows(app).back().cost);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "供应商 " + std::to_string(provider) + " 的单价配置无法解析，按未设单价记账");
  EXPECT_EQ(app.invoke("get_usage_price", {{"providerId", provider}}).value["code"], "INVALID_INPUT");

  // A failed write is logged and swallowed.
  run_sql(app, "DROP TABLE ai_usage");
  // The unreadable price is still stored and its warning is already in the log, so the check below
  // looks at the last message instead of counting them.
  record_ai_usage(app.state(), context, messages, std::string("ok"), "");
  EXPECT_TRUE(log.messages().back().starts_with("AI 用量记账失败（不影响本次调用）："));
}

// All cases run against one provider, so an accepted price overwrites the one before it. The
// command's error text puts a fixed prefix in front of the message listed in the table.
TEST(Usage, PriceRules) {
  struct Case {
    std::string price;
    const char* stored;  // nullptr: refused with `message`
    const char* message;
  };
  // Accepted prices are stored in a normal form without needless zeros at either end: "007"
  // becomes "7" and "3.000" becomes "3". The limits are inclusive: 1000 and ten decimals pass,
  // while 1000.5 and eleven decimals are refused. Signs, exponents, commas and a missing digit on
  // either side of the point count as malformed.
  const Case cases[] = {
      {"0", "0", nullptr},           {"1000", "1000", nullptr},     {"007", "7", nullptr},
      {"3.000", "3", nullptr},       {"0.5000", "0.5", nullptr},    {"0.0000000001", "0.0000000001", nullptr},
      {"1000.5", nullptr, "单价过大（上限 1000 元 / 千估算 token）"},
      {"-1", nullptr, "单价「-1」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"1e3", nullptr, "单价「1e3」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {".5", nullptr, "单价「.5」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"5.", nullptr, "单价「5.」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"0,5", nullptr, "单价「0,5」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）"},
      {"0.00000000001", nullptr, "单价最多 10 位小数"},
      // Digits beyond the range of a double: too large, not malformed.
      {"1" + std::string(400, '0'), nullptr, "单价过大（上限 1000 元 / 千估算 token）"},
  };
  TestApp app;
  auto provider = app.invoke("create_provider", {{"input", {{"name", "p"}, {"endpoint", "e"}, {"model", "m"}}}})
                      .value.get<std::int64_t>();
  for (const auto& c : cases) {
    auto reply = app.invoke("set_usage_price", {{"providerId", provider}, {"price", c.price}});
    if (c.stored) {
      // Stops the test on a refusal, since the read below would otherwise return the price left by
      // an earlier case.
      ASSERT_TRUE(reply.is_ok()) << c.price << reply.value.dump();
      EXPECT_EQ(app.invoke("get_usage_price", {{"providerId", provider}}).value, c.stored);
    } else {
      EXPECT_EQ(reply.value["message"], std::string("参数无效: ") + c.message) << c.price;
    }
  }
  // The last accepted case left 0.0000000001 stored, so the null read below shows that a blank
  // price removes it. Leaving the argument out altogether is accepted as well.
  ASSERT_TRUE(app.invoke("set_usage_price", {{"providerId", provider}, {"price", "  "}}).is_ok());
  EXPECT_TRUE(app.invoke("get_usage_price", {{"providerId", provider}}).value.is_null());
  ASSERT_TRUE(app.invoke("set_usage_price", {{"providerId", provider}}).is_ok());
  // Setting a price needs an existing provider, while reading one for an unknown id simply gives
  // null.
  EXPECT_EQ(app.invoke("set_usage_price", {{"providerId", 999}, {"price", "1"}}).value["message"],
            "未找到: 供应商 '999' 不存在");
  EXPECT_TRUE(app.invoke("get_usage_price", {{"providerId", 999}}).value.is_null());
}

TEST(Usage, SummaryFilterAndBuckets) {
  TestApp app;
  // Compared as text, so the key order is checked too. With no rows the counts are 0 but the cost
  // is null, not 0.
  EXPECT_EQ(app.invoke("get_usage_summary").value.dump(),
            R"({"estimated":true,"total":{"id":null,"name":null,"requests":0,"failed_requests":0,"units":0,"est_cost":null,"unpriced_requests":0},"by_provider":[],"by_project":[]})");
  auto provider = app.invoke("create_provider", {{"input", {{"name", "甲"}, {"endpoint", "e"}, {"model", "m"}}}})
                      .value.get<std::int64_t>();
  // The second and third rows are one second apart across midnight, which puts the day filter's
  // edge to the test. Project 2 is soft-deleted and provider 99 has no provider row, so both
  // should keep their id in the buckets and lose their name.
  run_sql(app,
          "INSERT INTO project (id, title) VALUES (1, '活的'), (2, '删的');"
          "UPDATE project SET deleted_at = datetime('now') WHERE id = 2;"
          "INSERT INTO ai_usage (project_id, provider_id, kind, units, est_cost, status, created_at) VALUES "
          "(1, " + std::to_string(provider) + ", 'a', 10, 0.5, 'ok', '2026-03-01 08:00:00'),"
          "(2, " + std::to_string(provider) + ", 'a', 20, NULL, 'error', '2026-03-01 23:59:59'),"
          "(NULL, 99, 'b', 5, 0.25, 'ok', '2026-03-02 00:00:00');");
  auto all = app.invoke("get_usage_summary", {{"query", nullptr}}).value;
  EXPECT_EQ(all["total"]["requests"], 3);
  EXPECT_EQ(all["total"]["failed_requests"], 1);
  EXPECT_EQ(all["total"]["units"], 35);
  // 0.5 + 0.25. The row with a NULL cost adds nothing to the sum and is counted as unpriced
  // instead.
  EXPECT_DOUBLE_EQ(all["total"]["est_cost"].get<double>(), 0.75);
  EXPECT_EQ(all["total"]["unpriced_requests"], 1);
  ASSERT_EQ(all["by_provider"].size(), 2u);
  EXPECT_EQ(all["by_provider"][0]["name"], "甲");
  EXPECT_EQ(all["by_provider"][1]["id"], 99);
  EXPECT_TRUE(all["by_provider"][1]["name"].is_null());
  ASSERT_EQ(all["by_project"].size(), 3u);
  EXPECT_EQ(all["by_project"][0]["name"], "活的");
  EXPECT_EQ(all["by_project"][1]["id"], 2);
  EXPECT_TRUE(all["by_project"][1]["name"].is_null());
  EXPECT_TRUE(all["by_project"][2]["id"].is_null());  // no project: last

  // A bare end date covers its whole day, so the 23:59:59 row is included. The kind is trimmed
  // before it is compared, so " a " finds both rows of kind a.
  auto day = app.invoke("get_usage_summary", {{"query", {{"to", "2026-03-01"}, {"kind", " a "}}}}).value;
  EXPECT_EQ(day["total"]["requests"], 2);
  // The start time is inclusive: the row at exactly this second counts. The later row belongs to
  // provider 99 and falls to the provider condition.
  auto from = app.invoke("get_usage_summary", {{"query", {{"from", "2026-03-01 23:59:59"}, {"provider_id", provider}}}}).value;
  EXPECT_EQ(from["total"]["requests"], 1);
  struct Bad {
    Json query;
    const char* message;
  };
  // The date must exist in the calendar as well as fit the pattern, hence February 30. The message
  // names the start or the end depending on which field is wrong.
  const Bad bad[] = {
      {{{"from", "2026/03/01"}}, "参数无效: 开始时间「2026/03/01」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS"},
      {{{"from", "2026-02-30"}}, "参数无效: 开始时间「2026-02-30」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS"},
      {{{"to", "2026-3-01"}}, "参数无效: 结束时间「2026-3-01」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS"},
  };
  for (const auto& b : bad) EXPECT_EQ(app.invoke("get_usage_summary", {{"query", b.query}}).value["message"], b.message);
}

// Parameters must follow the order of the question marks, since they are bound by position. An
// empty query gives an empty text, without a bare WHERE.
TEST(Usage, FilterTextAndParameters) {
  EXPECT_EQ(build_usage_filter({}).where, "");
  UsageQuery query{1, 2, "2026-01-01", "2026-01-31", "k"};
  auto filter = build_usage_filter(query);
  EXPECT_EQ(filter.where,
            "WHERE u.project_id = ? AND u.provider_id = ? AND u.created_at >= ? AND u.created_at <= ? AND u.kind = ?");
  ASSERT_EQ(filter.parameters.size(), 5u);
  // Index 3 is the end date, extended to the last second of its day.
  EXPECT_EQ(std::get<std::string>(filter.parameters[3]), "2026-01-31 23:59:59");
}

}  // namespace
