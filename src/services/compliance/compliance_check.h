/*
 * Declares what a compliance check and the help panel answer, and the JSON shape of both.
 * run_compliance_check fills a ComplianceReport from a scope: findings are hits at a place in a
 * text, while missing holds required sentences that were not found. Either kind can carry the
 * ignore that covers it, so that an accepted hit can be shown together with its reason.
 * get_compliance_info answers the fixed facts instead, with no scope. The structs are plain data,
 * and the field list after each one sets its JSON keys and their order, so a new member needs an
 * entry there as well.
 */
#pragma once
// The compliance check: every text of a scope against the built-in lexicon,
// the custom lexicon and the product's forbidden words, with ignores, the
// must-include sentences of a product work and the fixed texts that say it is
// a keyword aid. One service behind the command, the RPC tool, the publish
// pack and the selling-point extraction.
//
// Thread-safety: runs on the caller's thread; the database lock is taken only
// inside the loaders. Keeps no state between calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/compliance/compliance_ignores.h"
#include "services/compliance/compliance_scope.h"
#include "services/compliance/lexicon_types.h"
#include "services/compliance/match_entries.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::compliance {

// The report carries total_findings and truncated beside its list because of this cap, so the
// length of the list is not the number of hits.
inline constexpr std::size_t k_max_findings = 1000;
inline constexpr std::size_t k_context_chars = 18;

// Declared here without their values, so they cannot be used in constant expressions. The field
// lists below read them through small functions at the time of writing, which spares every report
// a copy.
extern const std::string_view k_compliance_disclaimer;
extern const std::string_view k_justification_notice;
extern const std::string_view k_no_findings_note;

// Short form of a stored ignore. It leaves out the target, since the finding that holds it already
// names that.
struct IgnoreRef {
  std::int64_t id = 0;
  std::string reason_code;
  std::string reason_text;
};

}  // namespace quarnelle::compliance

// The list stands at global scope with the fully qualified type, which is why the namespace is
// closed before it and reopened after it. Inside the list, R is the record type. The other lists
// in this header follow the same pattern.
QN_RECORD_FIELDS(quarnelle::compliance::IgnoreRef, field("id", &R::id), field("reason_code", &R::reason_code),
                 field("reason_text", &R::reason_text));

namespace quarnelle::compliance {

// One hit of one entry in one text. target_kind, target_id, field and term are the same four parts
// that make up an IgnoreKey, so a change in how they are filled here must keep step with what the
// ignores store, or an ignore no longer meets its hit.
struct Finding {
  std::string entry_id;
  std::string term;
  std::string matched;
  LexiconOrigin origin = LexiconOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::Hint;
  std::string category;
  std::vector<std::string> suggestions;
  std::string note;
  bool may_have_exception = false;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::string field;
  std::string label;
  // Both are optional because a hit can lie in a text that has no chapter or shot, such as a
  // product's name.
  std::optional<std::int64_t> chapter_id;
  std::optional<std::int64_t> shot_no;
  // Two pairs of offsets for the same span. The utf16 pair counts UTF-16 code units, the unit of
  // JavaScript string indexes. An emoji outside the basic plane takes two of those but is one
  // scalar value and four UTF-8 bytes, so the pairs can drift apart after it; do not combine a
  // start from one with an end from the other.
  std::size_t start = 0, end = 0, utf16_start = 0, utf16_end = 0;
  std::string before, after;
  std::optional<IgnoreRef> ignored;
};

}  // namespace quarnelle::compliance

// Of the three optional members, ignored alone loses its key when absent. chapter_id and shot_no
// keep theirs, so a reader has to expect them without a value.
QN_RECORD_FIELDS(quarnelle::compliance::Finding, field("entry_id", &R::entry_id), field("term", &R::term),
                 field("matched", &R::matched), field("origin", &R::origin), field("basis", &R::basis),
                 field("severity", &R::severity), field("category", &R::category),
                 field("suggestions", &R::suggestions), field("note", &R::note),
                 field("may_have_exception", &R::may_have_exception), field("target_kind", &R::target_kind),
                 field("target_id", &R::target_id), field("field", &R::field), field("label", &R::label),
                 field("chapter_id", &R::chapter_id), field("shot_no", &R::shot_no), field("start", &R::start),
                 field("end", &R::end), field("utf16_start", &R::utf16_start), field("utf16_end", &R::utf16_end),
                 field("before", &R::before), field("after", &R::after),
                 field("ignored", &R::ignored).omitted_when_absent());

namespace quarnelle::compliance {

// A required sentence that was not found. With nothing matched there are no offsets, context or
// field. An ignore for it is therefore stored with an empty field, which
// validate_compliance_ignore accepts just for a project or product whose term equals a rule's
// required text.
struct MissingFinding {
  std::string rule_id;
  std::string required_text;
  LexiconOrigin origin = LexiconOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::Hint;
  std::vector<std::string> suggestions;
  std::string note;
  std::string target_kind;
  std::int64_t target_id = 0;
  std::optional<IgnoreRef> ignored;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::MissingFinding, field("rule_id", &R::rule_id),
                 field("required_text", &R::required_text), field("origin", &R::origin), field("basis", &R::basis),
                 field("severity", &R::severity), field("suggestions", &R::suggestions), field("note", &R::note),
                 field("target_kind", &R::target_kind), field("target_id", &R::target_id),
                 field("ignored", &R::ignored).omitted_when_absent());

namespace quarnelle::compliance {

// A further severity level would need a counter here, a case in add and an entry in the field list
// below.
struct SeverityCounts {
  std::size_t high = 0, medium = 0, hint = 0;
  void add(Severity severity);
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::SeverityCounts, field("high", &R::high), field("medium", &R::medium),
                 field("hint", &R::hint));

namespace quarnelle::compliance {

// When truncated is set, total_findings is the number to show, not the size of findings: 1000
// listed with a total of 1200 means that 200 are not in the list.
struct ComplianceReport {
  LexiconSummary lexicon;
  ScanStats scanned;
  std::vector<Finding> findings;
  std::size_t total_findings = 0;
  bool truncated = false;
  std::vector<MissingFinding> missing;
  std::size_t ignored_count = 0;
  std::size_t suppressed_count = 0;
  SeverityCounts summary;
};

}  // namespace quarnelle::compliance

// The fixed texts that open and close the report are not members.
QN_RECORD_FIELDS(quarnelle::compliance::ComplianceReport,
                 written(
                     "disclaimer", +[](const R&) { return quarnelle::compliance::k_compliance_disclaimer; }),
                 written(
                     "justification_notice", +[](const R&) { return quarnelle::compliance::k_justification_notice; }),
                 field("lexicon", &R::lexicon), field("scanned", &R::scanned), field("findings", &R::findings),
                 field("total_findings", &R::total_findings), field("truncated", &R::truncated),
                 field("missing", &R::missing), field("ignored_count", &R::ignored_count),
                 field("suppressed_count", &R::suppressed_count), field("summary", &R::summary),
                 written(
                     "no_findings_note", +[](const R&) { return quarnelle::compliance::k_no_findings_note; }));

namespace quarnelle::compliance {

// The JSON library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of their types. ordered_json keeps insertion order, so keys come out in the order in
// which they are written.
void to_json(nlohmann::ordered_json& out, const IgnoreRef& ref);
void to_json(nlohmann::ordered_json& out, const Finding& finding);
void to_json(nlohmann::ordered_json& out, const MissingFinding& missing);
void to_json(nlohmann::ordered_json& out, const SeverityCounts& counts);
// disclaimer, justification_notice, lexicon, scanned, findings,
// total_findings, truncated, missing, ignored_count, suppressed_count,
// summary, no_findings_note.
void to_json(nlohmann::ordered_json& out, const ComplianceReport& report);

// Takes the Database and not a Connection because the loaders lock it themselves; call it without
// holding that lock. A failure comes back as the error of the Result, not as a partly filled
// report.
Result<ComplianceReport> run_compliance_check(database::Database& db, const ComplianceScope& scope,
                                              bool include_ignored);

// A built-in boundary rule as the help panel shows it: the entry that covers
// its excluded forms by its term, the empty lists left out.
struct BoundaryRuleInfo {
  std::string id;
  std::string term;
  std::vector<std::string> next_any;
  std::vector<std::string> prev_any;
  std::string basis;
  std::string note;
  std::vector<std::string> except_next_any;
  std::optional<std::string> covered_by_term;
  std::vector<std::string> prev_only_if_next_any;
  std::vector<std::string> prev_only_except_next_any;
};

}  // namespace quarnelle::compliance

// next_any and prev_any keep their keys even when empty. The other three lists and covered_by_term
// drop theirs, so a reader must take a missing key as "none".
QN_RECORD_FIELDS(quarnelle::compliance::BoundaryRuleInfo, field("id", &R::id), field("term", &R::term),
                 field("next_any", &R::next_any), field("prev_any", &R::prev_any), field("basis", &R::basis),
                 field("note", &R::note), field("except_next_any", &R::except_next_any).omitted_when_empty(),
                 field("covered_by_term", &R::covered_by_term).omitted_when_absent(),
                 field("prev_only_if_next_any", &R::prev_only_if_next_any).omitted_when_empty(),
                 field("prev_only_except_next_any", &R::prev_only_except_next_any).omitted_when_empty());

namespace quarnelle::compliance {

// The help panel's facts: the fixed texts, reason codes, lexicon summary (no
// product, not strict), the sources and the boundary rules.
struct ComplianceInfo {
  // The elements are views. Filled from reason_codes(), they point at string literals, so copying
  // the list copies no text and the views stay valid.
  std::vector<ReasonCode> reason_codes;
  LexiconSummary lexicon;
  std::string statute_source_url;
  std::string guide_source_url;
  std::vector<BoundaryRuleInfo> boundary_rules;
  std::size_t rule_count = 0;
  std::string guide_revision;
  std::string guide_verified_on;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::ComplianceInfo,
                 written(
                     "disclaimer", +[](const R&) { return quarnelle::compliance::k_compliance_disclaimer; }),
                 written(
                     "justification_notice", +[](const R&) { return quarnelle::compliance::k_justification_notice; }),
                 field("reason_codes", &R::reason_codes), field("lexicon", &R::lexicon),
                 field("statute_source_url", &R::statute_source_url), field("guide_source_url", &R::guide_source_url),
                 field("boundary_rules", &R::boundary_rules), field("rule_count", &R::rule_count),
                 field("guide_revision", &R::guide_revision), field("guide_verified_on", &R::guide_verified_on));

namespace quarnelle::compliance {

void to_json(nlohmann::ordered_json& out, const BoundaryRuleInfo& rule);
void to_json(nlohmann::ordered_json& out, const ComplianceInfo& info);

Result<ComplianceInfo> get_compliance_info(database::Database& db);

}  // namespace quarnelle::compliance
