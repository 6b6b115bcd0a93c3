#pragma once
// Records of the AI provider tables: `ApiProvider` (table api_provider) and
// `UsageBucket` (aggregates over ai_usage), with their row mappers and JSON.
//
// ApiProvider's SELECT list and mapper come from the stored fields of its
// field table (database/record_row.h); UsageBucket's mapper reads the group
// id and name, then the aggregates below. A wrong type or a null in a
// non-optional column fails with a Database error that names the column.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/record_row.h"
#include "database/statement.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ApiProvider {
  std::int64_t id = 0;
  std::string name;
  std::string endpoint;
  std::string model;
  bool enabled = false;
  bool is_default = false;
  bool has_key = false;
  std::string created_at;
  std::string updated_at;
  std::string kind;
  std::string extra;  // the stored JSON object text, not parsed
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ApiProvider, field("id", &R::id).stored(), field("name", &R::name).stored(),
                 field("endpoint", &R::endpoint).stored(), field("model", &R::model).stored(),
                 field("kind", &R::kind).stored(), field("enabled", &R::enabled).stored(),
                 field("is_default", &R::is_default).stored(),
                 field("has_key", &R::has_key).computed("(api_key_enc IS NOT NULL)"),
                 field("extra", &R::extra).stored(), field("created_at", &R::created_at).stored(),
                 field("updated_at", &R::updated_at).stored());

namespace quarnelle {

// The selected columns of `map_api_provider_row`: the key itself never leaves
// the database, only whether one is stored.
inline constexpr std::string_view kApiProviderColumns = database::record_columns<ApiProvider>();

Result<ApiProvider> map_api_provider_row(const database::Row& row);
// id, name, endpoint, model, kind, enabled, is_default, has_key, extra, created_at, updated_at.
void to_json(nlohmann::ordered_json& out, const ApiProvider& provider);

// The aggregate columns that follow the group id and name in a usage query
// over `ai_usage u`.
inline constexpr const char* kUsageBucketAggregates =
    "COUNT(*), SUM(u.status <> 'ok'), COALESCE(SUM(u.units), 0), SUM(u.est_cost), SUM(u.est_cost IS NULL)";

struct UsageBucket {
  std::optional<std::int64_t> id;   // group id; none when not grouped
  std::optional<std::string> name;  // group name
  std::int64_t requests = 0;
  std::int64_t failed_requests = 0;  // a null sum reads as 0
  std::int64_t units = 0;
  std::optional<double> est_cost;  // none when no row of the group has a cost
  std::int64_t unpriced_requests = 0;
};

}  // namespace quarnelle

// No columns: the row mapper is written by hand, as a null sum reads as 0.
QN_RECORD_FIELDS(quarnelle::UsageBucket, field("id", &R::id), field("name", &R::name), field("requests", &R::requests),
                 field("failed_requests", &R::failed_requests), field("units", &R::units),
                 field("est_cost", &R::est_cost), field("unpriced_requests", &R::unpriced_requests));

namespace quarnelle {

Result<UsageBucket> map_usage_bucket_row(const database::Row& row);
// id, name, requests, failed_requests, units, est_cost, unpriced_requests (none left out).
void to_json(nlohmann::ordered_json& out, const UsageBucket& bucket);

}  // namespace quarnelle
