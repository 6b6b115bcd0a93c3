#pragma once
// A compliance hit that the author chose to ignore, as read from the
// `compliance_ignore` table, with its row mapper and JSON form.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"
#include "database/json_columns.h"

namespace quarnelle {

inline constexpr const char* kComplianceIgnoreColumns =
    "id, project_id, target_kind, target_id, field, term, rule_id, reason_code, reason_text, created_at";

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

QN_RECORD_FIELDS(quarnelle::ComplianceIgnore, field("id", &R::id).at_column(0),
                 field("project_id", &R::project_id).at_column(1), field("target_kind", &R::target_kind).at_column(2),
                 field("target_id", &R::target_id).at_column(3), field("field", &R::field).defaulted().at_column(4),
                 field("term", &R::term).at_column(5), field("rule_id", &R::rule_id).defaulted().at_column(6),
                 field("reason_code", &R::reason_code).defaulted().at_column(7),
                 field("reason_text", &R::reason_text).defaulted().at_column(8),
                 field("created_at", &R::created_at).defaulted().at_column(9));

namespace quarnelle {

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ComplianceIgnore& ignore);

}  // namespace quarnelle
