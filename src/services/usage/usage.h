#pragma once
// Usage accounting: one `ai_usage` row per accounted AI call, with a cost
// snapshot from the provider's unit price (yuan per 1 000 estimated tokens,
// kept in app_config under "usage_price_<id>"), and the summaries of the
// settings page. Recording never disturbs the call it records: its failures
// are logged (target quarnelle_lib::services::usage) and swallowed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "brenlow/protocol/chat.h"
#include "database/database.h"
#include "services/providers/provider_records.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct AppState;

struct UsageContext {
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> shot_id;
  std::string kind;  // "chapter_candidate", "extract_points", ...
  std::int64_t provider_id = 0;
};

// Records one call: `outcome` is the answer text or the error of the call.
void record_ai_usage(AppState& state, const UsageContext& context, const std::vector<brenlow::ChatMessage>& messages,
                     const Result<std::string>& outcome, std::string_view note);

std::string usage_price_key(std::int64_t provider_id);
// A non-negative decimal of at most 10 decimals and at most 1000. InvalidInput.
Result<double> parse_unit_price(std::string_view text);
// The normalised text ("0.0020" → "0.002", "007" → "7") and its value.
Result<std::pair<std::string, double>> normalize_unit_price(std::string_view text);
// The provider's normalised price, none when unset or blank.
Result<std::optional<std::string>> get_provider_unit_price(database::Database& db, std::int64_t provider_id);
// Stores a normalised price, or clears it for an absent or blank one. NotFound for a missing provider.
Status set_provider_unit_price(database::Database& db, std::int64_t provider_id,
                               const std::optional<std::string>& price);

// A summary bound: none for blank, the trimmed text when it is a valid
// "%Y-%m-%d" or "%Y-%m-%d %H:%M:%S". InvalidInput "{label}「{text}」格式不对，...".
Result<std::optional<std::string>> parse_usage_date(std::string_view label, const std::optional<std::string>& text);

struct UsageQuery {
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> provider_id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> kind;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::UsageQuery, field("project_id", &R::project_id), field("provider_id", &R::provider_id),
                 field("from", &R::from), field("to", &R::to), field("kind", &R::kind));

namespace quarnelle {

DecodeResult<UsageQuery> decode_record(const nlohmann::ordered_json& value, RecordTag<UsageQuery>);

using UsageParameter = std::variant<std::int64_t, std::string>;
struct UsageFilter {
  std::string where;  // "WHERE ..." or empty
  std::vector<UsageParameter> parameters;
};
UsageFilter build_usage_filter(const UsageQuery& query);

// Runs one summary statement (the aggregate list and the filter already in
// place) with the filter's parameters.
Result<std::vector<UsageBucket>> collect_usage_buckets(database::Database& db, std::string_view sql,
                                                       const std::vector<UsageParameter>& parameters);

struct UsageSummary {
  bool estimated = true;
  UsageBucket total;
  std::vector<UsageBucket> by_provider;
  std::vector<UsageBucket> by_project;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::UsageSummary, field("estimated", &R::estimated), field("total", &R::total),
                 field("by_provider", &R::by_provider), field("by_project", &R::by_project));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const UsageSummary& summary);

// Validates the bounds and runs the total, per-provider and per-project queries.
Result<UsageSummary> get_usage_summary(database::Database& db, const std::optional<UsageQuery>& query);

}  // namespace quarnelle
