#include "services/providers/provider_records.h"

#include "shared/json_record_writer.h"
#include "database/row_reader.h"

namespace quarnelle {

Result<ApiProvider> map_api_provider_row(const database::Row& row) {
  ApiProvider p;
  database::RowReader columns(row);
  QN_CHECK(columns.read(p.id, p.name, p.endpoint, p.model, p.enabled, p.is_default, p.has_key, p.created_at,
                        p.updated_at, p.kind, p.extra));
  return p;
}

void to_json(nlohmann::ordered_json& out, const ApiProvider& p) {
  out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["endpoint"] = p.endpoint;
  out["model"] = p.model;
  out["kind"] = p.kind;
  out["enabled"] = p.enabled;
  out["is_default"] = p.is_default;
  out["has_key"] = p.has_key;
  out["extra"] = p.extra;
  out["created_at"] = p.created_at;
  out["updated_at"] = p.updated_at;
}

Result<UsageBucket> map_usage_bucket_row(const database::Row& row) {
  UsageBucket b;
  database::RowReader columns(row);
  QN_CHECK(columns.read(b.id, b.name, b.requests));
  QN_TRY(std::optional<std::int64_t> failed, columns.next<std::optional<std::int64_t>>());
  b.failed_requests = failed.value_or(0);
  QN_CHECK(columns.read(b.units, b.est_cost));
  QN_TRY(std::optional<std::int64_t> unpriced, columns.next<std::optional<std::int64_t>>());
  b.unpriced_requests = unpriced.value_or(0);
  return b;
}

void to_json(nlohmann::ordered_json& out, const UsageBucket& b) {
  out = nlohmann::ordered_json::object();
  out["id"] = json_or_null(b.id);
  out["name"] = json_or_null(b.name);
  out["requests"] = b.requests;
  out["failed_requests"] = b.failed_requests;
  out["units"] = b.units;
  out["est_cost"] = json_or_null(b.est_cost);
  out["unpriced_requests"] = b.unpriced_requests;
}

}  // namespace quarnelle
