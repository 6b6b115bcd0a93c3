#include "services/compliance/compliance_ignore_record.h"

#include "database/row_reader.h"

namespace quarnelle {

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row) {
  ComplianceIgnore c;
  database::RowReader columns(row);
  QN_CHECK(columns.read(c.id, c.project_id, c.target_kind, c.target_id, c.field, c.term, c.rule_id, c.reason_code,
                        c.reason_text, c.created_at));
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
