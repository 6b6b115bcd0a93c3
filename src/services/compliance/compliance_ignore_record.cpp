/*
 * Ties the row mapper and the JSON writer of an ignore to the shared record code, so both follow
 * one field list.
 */
#include "services/compliance/compliance_ignore_record.h"

#include "database/row_reader.h"
#include "database/record_row.h"
#include "shared/record_json.h"

namespace quarnelle {

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row) {
  return database::read_record_columns<ComplianceIgnore>(row);
}

void to_json(nlohmann::ordered_json& out, const ComplianceIgnore& c) { write_record_json(out, c); }

}  // namespace quarnelle
