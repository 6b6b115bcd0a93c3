#pragma once
// Ignores: "this term, at this place of this work, is accepted for this
// reason". The input record and its validation with the user's messages, the
// ten reason codes, the key by which an ignore meets a finding, and the
// list/add/remove operations behind the commands. The project package import
// restores ignores through validate_compliance_ignore, make_ignore_key and
// insert_compliance_ignore, inside its own transaction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/connection.h"
#include "database/database.h"
#include "services/compliance/compliance_ignore_record.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle::compliance {

inline constexpr std::size_t k_max_ignore_term_chars = 100;
inline constexpr std::size_t k_max_ignore_reason_chars = 500;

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

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::ComplianceIgnoreInput, field("project_id", &R::project_id),
                 field("target_kind", &R::target_kind), field("target_id", &R::target_id), field("field", &R::field),
                 field("term", &R::term), field("rule_id", &R::rule_id), field("reason_code", &R::reason_code),
                 field("reason_text", &R::reason_text));

namespace quarnelle::compliance {

DecodeResult<ComplianceIgnoreInput> decode_record(const nlohmann::ordered_json& value,
                                                  RecordTag<ComplianceIgnoreInput>);

struct ReasonCode {
  std::string_view code;
  std::string_view article;
  std::string_view label;
  std::string_view quote;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::ReasonCode, field("code", &R::code), field("article", &R::article),
                 field("label", &R::label), field("quote", &R::quote));

namespace quarnelle::compliance {

// The ten codes, "other" last with an empty quote.
const std::array<ReasonCode, 10>& reason_codes();
// code, article, label, quote.
void to_json(nlohmann::ordered_json& out, const ReasonCode& code);

// The fields a check scans for a target kind; empty for an unknown kind.
std::vector<std::string_view> fields_of_target_kind(std::string_view kind);

struct IgnoreKey {
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string term;  // normalised
  friend bool operator==(const IgnoreKey&, const IgnoreKey&) = default;
};
struct IgnoreKeyHash {
  std::size_t operator()(const IgnoreKey& key) const;
};

IgnoreKey make_ignore_key(std::string_view kind, std::string_view field, std::int64_t target_id,
                          std::string_view term);

// Checks the input in the fixed order (project, kind, target, term, reason
// code, reason, field, rule id) and answers it cleaned: texts stripped of
// invisible characters and trimmed, ids unchanged. NotFound or InvalidInput
// with the user's message; a loader's error as it comes. The caller holds the
// database lock.
Result<ComplianceIgnoreInput> validate_compliance_ignore(database::Connection& connection,
                                                         const ComplianceIgnoreInput& input);

// Inserts a validated input; the new row id. The caller holds the lock.
Result<std::int64_t> insert_compliance_ignore(database::Connection& connection, const ComplianceIgnoreInput& input);

// The project's live ignores by id; NotFound "作品 '{}' 不存在" for a missing
// work.
Result<std::vector<ComplianceIgnore>> list_compliance_ignores(database::Database& db, std::int64_t project_id);

// Validates, then answers the id of the live ignore with the same key, or
// inserts one; the duplicate test and the insert are one step under the lock.
Result<std::int64_t> add_compliance_ignore(database::Database& db, const ComplianceIgnoreInput& input);

// Soft-deletes a live ignore; NotFound "忽略记录 '{}' 不存在" otherwise.
Status remove_compliance_ignore(database::Database& db, std::int64_t id);

// The project's live ignores (ordered by id).
Result<std::vector<ComplianceIgnore>> load_compliance_ignores(database::Connection& connection,
                                                              std::int64_t project_id);

}  // namespace quarnelle::compliance
