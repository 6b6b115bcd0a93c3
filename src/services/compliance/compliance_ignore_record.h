#pragma once
// A compliance hit that the author chose to ignore, as read from the
// `compliance_ignore` table, with its row mapper and JSON form (the SELECT
// list and the mapper come from its stored fields: database/record_row.h).

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "database/json_columns.h"
#include "database/record_row.h"
#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ComplianceIgnore {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string term;
  std::string rule_id;
  std::string reason_code;
  std::string reason_text;
  std::string created_at;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ComplianceIgnore, field("id", &R::id).stored(),
                 field("project_id", &R::project_id).stored(), field("target_kind", &R::target_kind).stored(),
                 field("target_id", &R::target_id).stored(), field("field", &R::field).defaulted().stored(),
                 field("term", &R::term).stored(), field("rule_id", &R::rule_id).defaulted().stored(),
                 field("reason_code", &R::reason_code).defaulted().stored(),
                 field("reason_text", &R::reason_text).defaulted().stored(),
                 field("created_at", &R::created_at).defaulted().stored());

namespace quarnelle {

inline constexpr std::string_view kComplianceIgnoreColumns = database::record_columns<ComplianceIgnore>();

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ComplianceIgnore& ignore);

}  // namespace quarnelle
