/*
 * Writes one accounting row per AI call with its estimated units and cost, and reads the rows back
 * as filtered summaries. Prices are kept as text in the app configuration, and the same parser
 * checks them on the way in and on the way out. The cost is fixed when the row is inserted, so a
 * later price change leaves old rows as they are. A summary validates its bounds first, then
 * builds one filter that the total, provider and project queries share.
 */
#include "services/usage/usage.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/state.h"
#include "database/settings_store.h"
#include "database/statement.h"
#include "services/usage/token_estimate.h"
#include "services/providers/provider_store.h"
#include "shared/command_error.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/logging.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

constexpr int max_price_decimals = 10;
constexpr double max_price = 1000.0;
constexpr const char* usage_log_target = "quarnelle_lib::services::usage";

// Refuses an empty text as well, which is what makes "5." and ".5" invalid prices.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Tests neither the range nor the characters, so callers must have checked both positions for
// digits.
int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool valid_date(std::string_view text) {
  // The length comes first so that the fixed positions can be read without running past the end.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!all_digits(text.substr(0, 4)) || !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2))) return false;
  std::chrono::year_month_day day{std::chrono::year(std::stoi(std::string(text.substr(0, 4)))),
                                  std::chrono::month(static_cast<unsigned>(two_digits(text, 5))),
                                  std::chrono::day(static_cast<unsigned>(two_digits(text, 8)))};
  // ok() knows the length of each month: 2024-02-29 passes, 2023-02-29 does not.
  return day.ok();
}

bool valid_date_time(std::string_view text) {
  if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
  if (!valid_date(text.substr(0, 10))) return false;
  for (std::size_t at : {11u, 14u, 17u})
    if (!all_digits(text.substr(at, 2))) return false;
  // Hours stop at 23 and seconds at 59, so neither 24:00:00 nor a leap second is accepted.
  return two_digits(text, 11) <= 23 && two_digits(text, 14) <= 59 && two_digits(text, 17) <= 59;
}

// Keeps the note short: a provider error gives its code, followed by the status number when there
// is one, and every other kind of error becomes OTHER.
std::string failure_summary(const AppError& error) {
  if (!error.is(AppErrorKind::Provider)) return "OTHER";
  std::string code = provider_error_code(error.provider_error);
  return error.status ? fmt::format("{} {}", code, *error.status) : code;
}

// The unit price used for one record; none (with a warning for a stored value
// that no longer validates) when it cannot be used.
std::optional<double> price_for_record(database::Database& db, std::int64_t provider_id) {
  auto stored = read_app_config(db, usage_price_key(provider_id));
  // A failed read, a missing entry and a blank entry all mean "no price" without a log line; only
  // a text that is present but invalid is worth the warning.
  if (!stored || !*stored || is_blank(**stored)) return std::nullopt;
  auto price = parse_unit_price(**stored);
  if (!price) {
    module_logger(usage_log_target)->warn("供应商 {} 的单价配置无法解析，按未设单价记账", provider_id);
    return std::nullopt;
  }
  return *price;
}

}  // namespace

std::string usage_price_key(std::int64_t provider_id) { return fmt::format("usage_price_{}", provider_id); }

Result<double> parse_unit_price(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  auto format_error = [&] {
    return fail(AppError::invalid_input(
        fmt::format("单价「{}」格式不对：请填非负数字，如 0.002（单位：元 / 千估算 token）", trimmed)));
  };
  auto dot = trimmed.find('.');
  // Without a dot, substr takes the whole text. A second dot falls into the fraction and fails its
  // digit test. Minus signs, exponents, "inf" and "nan", which from_chars would accept, are
  // stopped by the digit tests too.
  std::string_view integer = trimmed.substr(0, dot);
  if (!all_digits(integer)) return format_error();
  if (dot != std::string_view::npos) {
    std::string_view fraction = trimmed.substr(dot + 1);
    if (!all_digits(fraction)) return format_error();
    if (fraction.size() > max_price_decimals)
      return fail(AppError::invalid_input(fmt::format("单价最多 {} 位小数", max_price_decimals)));
  }
  // from_chars reads the decimal point whatever the process locale; a value
  // beyond the range of a double is as good as infinite: too large.
  double value = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // Only a huge number can be out of range here: with at most 10 decimals the smallest non-zero
  // input is 0.0000000001, which a double holds easily.
  bool out_of_range = error == std::errc::result_out_of_range;
  if (!out_of_range && (error != std::errc() || end != trimmed.data() + trimmed.size())) return format_error();
  if (out_of_range || !std::isfinite(value) || value > max_price)
    return fail(AppError::invalid_input(fmt::format("单价过大（上限 {} 元 / 千估算 token）", 1000)));
  return value;
}

Result<std::pair<std::string, double>> normalize_unit_price(std::string_view text) {
  // Validation runs first, so the stripping below can rely on digits with at most one dot between
  // them.
  QN_TRY(double value, parse_unit_price(text));
  std::string_view trimmed = trim_unicode_whitespace(text);
  auto dot = trimmed.find('.');
  std::string_view integer = trimmed.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : trimmed.substr(dot + 1);
  while (integer.size() > 0 && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // An integer part made of zeros has been stripped to nothing and needs its single zero back:
  // "00.50" becomes "0.5" and "000" becomes "0". A fraction of zeros disappears with its dot, so
  // "3.000" becomes "3".
  std::string normalised = integer.empty() ? "0" : std::string(integer);
  if (!fraction.empty()) normalised += "." + std::string(fraction);
  return std::pair{std::move(normalised), value};
}

Result<std::optional<std::string>> get_provider_unit_price(database::Database& db, std::int64_t provider_id) {
  QN_TRY(auto stored, read_app_config(db, usage_price_key(provider_id)));
  if (!stored || is_blank(*stored)) return std::optional<std::string>();
  // Unlike the recording path, which carries on without a price, a stored text that no longer
  // validates is returned as an error here.
  QN_TRY(auto normalised, normalize_unit_price(*stored));
  return std::optional<std::string>(std::move(normalised.first));
}

Status set_provider_unit_price(database::Database& db, std::int64_t provider_id,
                               const std::optional<std::string>& price) {
  // Called only for its failure: an unknown provider ends the call before anything is written.
  QN_CHECK(get_api_provider(db, provider_id));
  // Stays empty for an absent or blank price. The entry is then overwritten with the empty text
  // rather than deleted, and both readers treat blank as unset.
  std::string stored;
  if (price && !is_blank(*price)) {
    QN_TRY(auto normalised, normalize_unit_price(*price));
    stored = std::move(normalised.first);
  }
  return upsert_app_config(db, usage_price_key(provider_id), stored);
}

void record_ai_usage(AppState& state, const UsageContext& context, const std::vector<brenlow::ChatMessage>& messages,
                     const Result<std::string>& outcome, std::string_view note) {
  std::uint64_t units = 0;
  // Each text is rounded up on its own, so two messages of one Latin letter each count as 2 units,
  // not 1. The answer is added only when the call succeeded; a failed call is still recorded with
  // the units of its prompt.
  for (const auto& message : messages) units += estimate_tokens(message.content);
  if (outcome) units += estimate_tokens(*outcome);
  std::optional<double> price = price_for_record(state.db, context.provider_id);
  std::optional<double> cost;
  // The price applies to 1000 units: 2500 units at 0.002 cost 0.005. Without a price the cost
  // stays empty instead of 0, which keeps an unpriced call apart from a free one.
  if (price) cost = static_cast<double>(units) / 1000.0 * *price;
  std::string status = outcome ? "ok" : "error";
  std::string full_note = outcome ? std::string(note) : fmt::format("{}；失败：{}", note, failure_summary(outcome.error()));
  // The macros inside return from the lambda, not from this function, so a failed prepare, bind or
  // run ends up in `written` and is only logged.
  Status written = state.db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto statement, c.prepare("INSERT INTO ai_usage (project_id, shot_id, provider_id, kind, units, est_cost, "
                                     "status, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    QN_CHECK(statement.bind_all(context.project_id, context.shot_id, context.provider_id, context.kind,
                                static_cast<std::int64_t>(units), cost, status, full_note));
    return statement.run();
  });
  if (!written)
    module_logger(usage_log_target)->warn("AI 用量记账失败（不影响本次调用）：{}", display_app_error(written.error()));
}

Result<std::optional<std::string>> parse_usage_date(std::string_view label, const std::optional<std::string>& text) {
  if (!text) return std::optional<std::string>();
  std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::optional<std::string>();
  bool valid = (trimmed.size() == 10 && valid_date(trimmed)) || (trimmed.size() == 19 && valid_date_time(trimmed));
  if (!valid)
    return fail(AppError::invalid_input(
        fmt::format("{}「{}」格式不对，应为 YYYY-MM-DD 或 YYYY-MM-DD HH:MM:SS", label, trimmed)));
  return std::optional<std::string>(std::string(trimmed));
}

DecodeResult<UsageQuery> decode_record(const nlohmann::ordered_json& value, RecordTag<UsageQuery>) {
  return read_record_fields<UsageQuery>(value);
}

UsageFilter build_usage_filter(const UsageQuery& query) {
  std::vector<std::string> conditions;
  UsageFilter filter;
  // Adds a condition and its value together, which keeps the n-th "?" matched to the n-th
  // parameter. Only fixed text enters the SQL; the values are bound. A project and a kind give
  // "WHERE u.project_id = ? AND u.kind = ?" with two parameters in that order.
  auto add = [&](std::string condition, UsageParameter parameter) {
    conditions.push_back(std::move(condition));
    filter.parameters.push_back(std::move(parameter));
  };
  if (query.project_id) add("u.project_id = ?", *query.project_id);
  if (query.provider_id) add("u.provider_id = ?", *query.provider_id);
  if (query.from) add("u.created_at >= ?", *query.from);
  // A bare date as upper bound must cover its whole day, so 2024-05-01 becomes 2024-05-01
  // 23:59:59. The lower bound needs no such step, because as text a bare date sorts before any
  // time on that day. The length test relies on the bound having been trimmed and validated by
  // parse_usage_date.
  if (query.to) add("u.created_at <= ?", query.to->size() == 10 ? *query.to + " 23:59:59" : *query.to);
  if (query.kind) add("u.kind = ?", *query.kind);
  if (!conditions.empty()) filter.where = "WHERE " + fmt::format("{}", fmt::join(conditions, " AND "));
  return filter;
}

Result<std::vector<UsageBucket>> collect_usage_buckets(database::Database& db, std::string_view sql,
                                                       const std::vector<UsageParameter>& parameters) {
  return db.with_lock([&](database::Connection& c) -> Result<std::vector<UsageBucket>> {
    QN_TRY(auto statement, c.prepare(sql));
    // Placeholders are numbered from 1, so the index is raised before each bind.
    int index = 0;
    for (const auto& parameter : parameters)
      QN_CHECK(std::visit([&](const auto& value) { return statement.bind(++index, value); }, parameter));
    return database::collect_rows(statement, map_usage_bucket_row);
  });
}

void to_json(nlohmann::ordered_json& out, const UsageSummary& summary) { write_record_json(out, summary); }

Result<UsageSummary> get_usage_summary(database::Database& db, const std::optional<UsageQuery>& query) {
  // A copy, because the bounds and the kind are rewritten below. An absent query sets no condition
  // and so covers every row.
  UsageQuery q = query.value_or(UsageQuery{});
  QN_TRY(q.from, parse_usage_date("开始时间", q.from));
  QN_TRY(q.to, parse_usage_date("结束时间", q.to));
  if (q.kind) {
    std::string kind(trim_unicode_whitespace(*q.kind));
    // A kind of nothing but white space drops the condition; otherwise the query would look for
    // rows with an empty kind.
    q.kind = kind.empty() ? std::nullopt : std::optional<std::string>(kind);
  }
  // The conditions name the alias u, so each statement below has to give ai_usage that alias and
  // bind these same parameters.
  UsageFilter filter = build_usage_filter(q);
  UsageSummary summary;
  // The two NULLs stand where the grouped queries have an id and a name, so one row mapper fits
  // all three statements.
  QN_TRY(auto total, collect_usage_buckets(db, fmt::format("SELECT NULL, NULL, {} FROM ai_usage u {}",
                                                           kUsageBucketAggregates, filter.where),
                                           filter.parameters));
  if (!total.empty()) summary.total = std::move(total.front());
  // The LEFT JOIN keeps usage whose provider row is gone, with a null name. All rows of a group
  // join the same provider id, so MAX merely picks that one name.
  QN_TRY(summary.by_provider,
         collect_usage_buckets(db,
                               fmt::format("SELECT u.provider_id, MAX(p.name), {}\nFROM ai_usage u LEFT JOIN "
                                           "api_provider p ON p.id = u.provider_id {}\nGROUP BY u.provider_id "
                                           "ORDER BY u.provider_id",
                                           kUsageBucketAggregates, filter.where),
                               filter.parameters));
  // A project marked as deleted loses its title, but its usage still counts under its id. Usage
  // without a project forms one group of its own; "IS NULL" is 0 for real ids and 1 for that
  // group, which puts it last.
  QN_TRY(summary.by_project,
         collect_usage_buckets(db,
                               fmt::format("SELECT u.project_id, MAX(CASE WHEN p.deleted_at IS NULL THEN p.title END), "
                                           "{}\nFROM ai_usage u LEFT JOIN project p ON p.id = u.project_id {}\n"
                                           "GROUP BY u.project_id ORDER BY u.project_id IS NULL, u.project_id",
                                           kUsageBucketAggregates, filter.where),
                               filter.parameters));
  return summary;
}

}  // namespace quarnelle
