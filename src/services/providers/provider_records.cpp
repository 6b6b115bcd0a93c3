#include "services/providers/provider_records.h"

#include "database/json_write.h"

namespace quarnelle {

Result<ApiProvider> map_api_provider_row(const database::Row& row) {
  ApiProvider p;
  QN_TRY(p.id, row.integer(0));
  QN_TRY(p.name, row.text(1));
  QN_TRY(p.endpoint, row.text(2));
  QN_TRY(p.model, row.text(3));
  QN_TRY(p.enabled, row.flag(4));
  QN_TRY(p.is_default, row.flag(5));
  QN_TRY(p.has_key, row.flag(6));
  QN_TRY(p.created_at, row.text(7));
  QN_TRY(p.updated_at, row.text(8));
  QN_TRY(p.kind, row.text(9));
  QN_TRY(p.extra, row.text(10));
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
  QN_TRY(b.id, row.optional_integer(0));
  QN_TRY(b.name, row.optional_text(1));
  QN_TRY(b.requests, row.integer(2));
  QN_TRY(auto failed, row.optional_integer(3));
  b.failed_requests = failed.value_or(0);
  QN_TRY(b.units, row.integer(4));
  QN_TRY(b.est_cost, row.optional_real(5));
  QN_TRY(auto unpriced, row.optional_integer(6));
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
