#pragma once
// The rules an ignore record passes before it is stored, its identity
// (`IgnoreKey`) and its insert, on a connection whose lock the caller holds
// (the package import writes a whole work in one transaction).
//
// validate_compliance_ignore answers the cleaned input, or NotFound /
// InvalidInput with the user's message, or a loader's Database error:
//   the work exists ("作品 '{}' 不存在"); the kind is shot, chapter, project,
//   product or point; the target exists and belongs to the work; the term is
//   not blank and at most 100 characters; a known reason code ("other" needs
//   a reason text); the reason at most 500 characters without NUL; the field
//   is one the check reads for the kind (empty only for a must-include
//   sentence of a project or product).
//
// Thread-safety: as the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ComplianceIgnoreInput {
  std::int64_t project_id = 0;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::optional<std::string> field;
  std::string term;
  std::optional<std::string> rule_id;
  std::optional<std::string> reason_code;
  std::optional<std::string> reason_text;
};

struct IgnoreKey {
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string term;  // normalised for matching
  bool operator==(const IgnoreKey&) const = default;
};
struct IgnoreKeyHash {
  std::size_t operator()(const IgnoreKey& key) const;
};

Result<ComplianceIgnoreInput> validate_compliance_ignore(database::Connection& connection,
                                                         const ComplianceIgnoreInput& input);

IgnoreKey make_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                          std::string_view term);

// Absent texts are stored empty; answers the new id.
Result<std::int64_t> insert_compliance_ignore_row(database::Connection& connection,
                                                  const ComplianceIgnoreInput& input);

}  // namespace quarnelle
