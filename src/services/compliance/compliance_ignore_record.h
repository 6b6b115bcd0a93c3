#pragma once
// A compliance hit that the author chose to ignore, as read from the
// `compliance_ignore` table, with its row mapper and JSON form.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "database/statement.h"
#include "shared/app_error.h"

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

Result<ComplianceIgnore> map_compliance_ignore_row(const database::Row& row);
// Fields in the order above; none left out.
void to_json(nlohmann::ordered_json& out, const ComplianceIgnore& ignore);

}  // namespace quarnelle
