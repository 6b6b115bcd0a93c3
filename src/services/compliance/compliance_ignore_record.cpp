#include "services/compliance/compliance_ignore_record.h"

namespace quarnelle {

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row) {
  ComplianceIgnore c;
  QN_TRY(c.id, row.integer(0));
  QN_TRY(c.project_id, row.integer(1));
  QN_TRY(c.target_kind, row.text(2));
  QN_TRY(c.target_id, row.integer(3));
  QN_TRY(c.field, row.text(4));
  QN_TRY(c.term, row.text(5));
  QN_TRY(c.rule_id, row.text(6));
  QN_TRY(c.reason_code, row.text(7));
  QN_TRY(c.reason_text, row.text(8));
  QN_TRY(c.created_at, row.text(9));
  return c;
}

void to_json(nlohmann::ordered_json& out, const ComplianceIgnore& c) {
  out = {{"id", c.id},
         {"project_id", c.project_id},
         {"target_kind", c.target_kind},
         {"target_id", c.target_id},
         {"field", c.field},
         {"term", c.term},
         {"rule_id", c.rule_id},
         {"reason_code", c.reason_code},
         {"reason_text", c.reason_text},
         {"created_at", c.created_at}};
}

}  // namespace quarnelle
