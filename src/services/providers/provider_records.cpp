/*
 * Turns rows into records and records into JSON, ApiProvider through its field table and
 * UsageBucket through a reader that takes columns left to right.
 */
#include "services/providers/provider_records.h"

#include "database/record_row.h"
#include "database/row_reader.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<ApiProvider> map_api_provider_row(const database::Row& row) {
  return database::read_record_columns<ApiProvider>(row);
}

void to_json(nlohmann::ordered_json& out, const ApiProvider& p) { write_record_json(out, p); }

Result<UsageBucket> map_usage_bucket_row(const database::Row& row) {
  UsageBucket b;
  database::RowReader columns(row);
  // The reads must keep the order of the SELECT list: id, name, then the aggregates.
  QN_CHECK(columns.read(b.id, b.name, b.requests));
  // SUM over no rows is null, so an ungrouped query on an empty table reads 0 here.
  QN_TRY(std::optional<std::int64_t> failed, columns.next<std::optional<std::int64_t>>());
  b.failed_requests = failed.value_or(0);
  QN_CHECK(columns.read(b.units, b.est_cost));
  QN_TRY(std::optional<std::int64_t> unpriced, columns.next<std::optional<std::int64_t>>());
  b.unpriced_requests = unpriced.value_or(0);
  return b;
}

void to_json(nlohmann::ordered_json& out, const UsageBucket& b) { write_record_json(out, b); }

}  // namespace quarnelle
