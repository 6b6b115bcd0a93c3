/*
 * Checks the texts of a scope against the lexicon and reports what was found, then looks for texts
 * that a product's category requires. Matching first yields small KeptHit records; they are
 * counted, ordered and capped, and full findings with their surrounding text are built for the
 * survivors alone. Ignores saved for the project are looked up for each hit and each missing text,
 * and they move it from the severity summary to the ignored count. A separate query describes the
 * lexicon and its boundary rules without scanning.
 */
#include "services/compliance/compliance_check.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "services/compliance/compliance_ignores.h"
#include "services/compliance/hit_context.h"
#include "services/compliance/lexicon.h"
#include "services/text_rules/normalize.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle::compliance {

const std::string_view k_compliance_disclaimer =
    "本功能是基于关键词的辅助提示，不构成法律意见。未命中不代表合规，命中也不代表违法（《广告绝对化用语执法指南》第五、六条明确列出了不适用绝对化用语规定的情形）。请以最新法律法规、平台规则和专业意见为准。";
const std::string_view k_justification_notice =
    "指南第七条原文：“广告绝对化用语属于本指南第五条、第六条规定情形，但广告主无法证明其真实性的，依照《广告法》有关规定予以查处”。选择“忽略”只代表你认为它属于例外情形，请留存能证明其真实性的材料。";
const std::string_view k_no_findings_note = "未发现命中词条（不代表合规）";

// Callers here add items that are not ignored, so the three counters sum to the open findings.
void SeverityCounts::add(Severity severity) {
  switch (severity) {
    case Severity::High: ++high; break;
    case Severity::Medium: ++medium; break;
    case Severity::Hint: ++hint; break;
  }
}

// nlohmann finds these overloads by argument-dependent lookup when a value is converted to JSON.
void to_json(nlohmann::ordered_json& out, const IgnoreRef& ref) { write_record_json(out, ref); }

void to_json(nlohmann::ordered_json& out, const Finding& f) { write_record_json(out, f); }

void to_json(nlohmann::ordered_json& out, const MissingFinding& m) { write_record_json(out, m); }

void to_json(nlohmann::ordered_json& out, const SeverityCounts& counts) { write_record_json(out, counts); }

void to_json(nlohmann::ordered_json& out, const ComplianceReport& report) { write_record_json(out, report); }

namespace {

using IgnoreTable = std::unordered_map<IgnoreKey, IgnoreRef, IgnoreKeyHash>;

// Without a project the table is empty and the database is not queried.
Result<IgnoreTable> load_ignore_table(database::Database& db, std::optional<std::int64_t> project_id) {
  IgnoreTable table;
  if (!project_id) return table;
  QN_TRY(auto rows, db.with_lock(load_compliance_ignores, *project_id));
  for (const auto& row : rows) {  // by id: a later row with an equal key wins
    table[make_ignore_key(row.target_kind, row.field, row.target_id, row.term)] =
        IgnoreRef{row.id, row.reason_code, row.reason_text};
  }
  return table;
}

// A hit waiting to be ordered. `text_index` points into the list of non-blank texts and
// `hit.entry_index` into the matcher's entries, so neither list may be reordered before the
// findings are built.
struct KeptHit {
  std::size_t text_index = 0;
  RawHit hit;
  Severity severity = Severity::Hint;
  std::optional<IgnoreRef> ignored;
};

// A lower rank sorts first; a value outside the enum would sort last.
int severity_rank(Severity severity) {
  switch (severity) {
    case Severity::High: return 0;
    case Severity::Medium: return 1;
    case Severity::Hint: return 2;
  }
  return 3;
}

// `index` must have been built from `text`, since the hit's offsets are turned into context and
// UTF-16 positions through it.
Finding make_finding(const KeptHit& kept, const MatchEntry& entry, const ScanText& text, const TextIndex& index) {
  const HitContext context = cut_hit_context(index, kept.hit.start, kept.hit.end, k_context_chars);
  Finding f;
  f.entry_id = entry.id;
  f.term = entry.term;
  f.matched = context.matched;
  f.origin = entry.origin;
  f.basis = entry.basis;
  // Taken from the hit and not from the entry, because effective_severity has already weighed in
  // whether the product is strict.
  f.severity = kept.severity;
  f.category = entry.category;
  f.suggestions = entry.suggestions;
  f.note = entry.note;
  f.may_have_exception = entry.category == "absolute";
  f.target_kind = text.target_kind;
  f.target_id = text.target_id;
  f.field = text.field;
  f.label = text.label;
  f.chapter_id = text.chapter_id;
  f.shot_no = text.shot_no;
  f.start = context.start;
  f.end = context.end;
  f.utf16_start = context.utf16_start;
  f.utf16_end = context.utf16_end;
  f.before = context.before;
  f.after = context.after;
  f.ignored = kept.ignored;
  return f;
}

// Reports each applicable rule whose required text appears in none of the texts. One text
// containing it is enough, but a phrase split across two texts does not count. Both sides are
// normalized before the comparison.
void check_must_include(const LexiconDoc& doc, const Product& product, std::int64_t project_id,
                        const std::vector<ScanText>& texts, const IgnoreTable& ignores, bool include_ignored,
                        ComplianceReport& report) {
  const std::string category = normalize_match_string(product.category);
  // Normalized once up front, since each applicable rule searches all the texts again.
  std::vector<std::string> normalized;
  normalized.reserve(texts.size());
  for (const auto& text : texts) normalized.push_back(normalize_match_string(text.text));
  for (const auto& rule : doc.rules) {
    // A rule applies when the category contains at least one of its items; a rule with an empty
    // list does not apply.
    const bool applies = std::ranges::any_of(rule.applies_when_category_contains, [&](const std::string& item) {
      return category.find(normalize_match_string(item)) != std::string::npos;
    });
    if (!applies) continue;
    const std::string required = normalize_match_string(rule.required_text);
    const bool met = std::ranges::any_of(
        normalized, [&](const std::string& text) { return text.find(required) != std::string::npos; });
    if (met) continue;
    MissingFinding missing{rule.id,          rule.required_text, rule.origin, rule.basis, rule.severity,
                           rule.suggestions, rule.note,          "project",   project_id, std::nullopt};
    // The key is filled directly in its member order, with the target id before the field, while
    // make_ignore_key takes the field first. The term is the text already normalized above.
    if (auto found = ignores.find(IgnoreKey{"project", project_id, "", required}); found != ignores.end()) {
      // Counted even when the item is then left out of the report.
      ++report.ignored_count;
      if (!include_ignored) continue;
      missing.ignored = found->second;
    } else {
      report.summary.add(rule.severity);
    }
    report.missing.push_back(std::move(missing));
  }
}

}  // namespace

// The order of steps matters: the lexicon summary supplies the custom entries for the matcher, and
// the ignores must be loaded before the hits are sorted into open and ignored ones. A failure in
// any QN_TRY step returns its error without a partial report.
Result<ComplianceReport> run_compliance_check(database::Database& db, const ComplianceScope& scope,
                                              bool include_ignored) {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  QN_TRY(auto gathered, gather_scope_texts(db, scope));
  // Decided once and handed to the summary, the matcher and the severities, so that all three
  // judge the product alike.
  const bool strict = is_strict_product(gathered.product);
  ComplianceReport report;
  QN_TRY(report.lexicon, build_lexicon_summary(db, gathered.product, strict));

  // Blank texts are left out of the scan and of the reported text count. The others are moved, so
  // gathered.texts must not be read after this loop.
  std::vector<ScanText> texts;
  for (auto& text : gathered.texts) {
    if (!is_blank(text.text)) texts.push_back(std::move(text));
  }
  QN_TRY(auto matcher, build_match_entries(report.lexicon.custom, gathered.product, strict));
  // Boundary rules that name a covering entry. Hits suppressed by them are left out of
  // suppressed_count.
  std::unordered_set<std::string> covered_rules;
  for (const auto& rule : doc->boundary_rules) {
    if (rule.covered_by) covered_rules.insert(rule.id);
  }
  report.lexicon.product_forbidden_words = static_cast<std::size_t>(std::ranges::count_if(
      matcher.entries(), [](const MatchEntry& entry) { return entry.category == "product_forbidden"; }));
  QN_TRY(auto ignores, load_ignore_table(db, gathered.ignore_project_id));

  std::vector<KeptHit> kept;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const ScanText& text = texts[k];
    // Counts Unicode characters, not bytes: 中文 adds 2 and not 6.
    report.scanned.chars += count_scalar_values(text.text);
    ScanHits scanned = scan_text_hits(matcher, text.text);
    for (const auto& suppressed : scanned.suppressed) {
      if (!covered_rules.contains(suppressed.rule_id)) ++report.suppressed_count;
    }
    for (const auto& hit : scanned.hits) {
      const MatchEntry& entry = matcher.entries()[hit.entry_index];
      KeptHit item{k, hit, effective_severity(entry, strict), std::nullopt};
      // Spares building a key for each hit when nothing is ignored.
      if (!ignores.empty()) {
        const auto found = ignores.find(make_ignore_key(text.target_kind, text.field, text.target_id, entry.term));
        if (found != ignores.end()) {
          // With five hits of which two are ignored, the summary adds up to 3 and ignored_count is
          // 2; total_findings is 5 with include_ignored and 3 without.
          ++report.ignored_count;
          if (!include_ignored) continue;
          item.ignored = found->second;
          kept.push_back(std::move(item));
          continue;
        }
      }
      report.summary.add(item.severity);
      kept.push_back(std::move(item));
    }
  }

  // Taken before the cap, so that the report still tells how many hits there were. Missing
  // required texts are not part of it.
  report.total_findings = kept.size();
  const std::size_t keep = std::min(kept.size(), k_max_findings);
  // By severity, then text, then position. The ends are compared the other way round, so of two
  // hits starting at 4 the one ending at 9 comes before the one ending at 6. The entry index
  // settles what is still equal.
  const auto order = [](const KeptHit& a, const KeptHit& b) {
    return std::tuple(severity_rank(a.severity), a.text_index, a.hit.start, b.hit.end, a.hit.entry_index) <
           std::tuple(severity_rank(b.severity), b.text_index, b.hit.start, a.hit.end, b.hit.entry_index);
  };
  // Sorts just the part that is kept; the order of the rest is unspecified, which does no harm as
  // resize drops it. The summary above has already counted the dropped hits.
  std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(keep), kept.end(), order);
  report.truncated = kept.size() > k_max_findings;
  kept.resize(keep);

  // Offset indexes are built on first use and shared by the findings of one text, so texts without
  // a kept hit cost nothing.
  std::unordered_map<std::size_t, TextIndex> indexes;
  report.findings.reserve(keep);
  for (const auto& item : kept) {
    auto [slot, fresh] = indexes.try_emplace(item.text_index);
    if (fresh) slot->second = index_utf16_offsets(texts[item.text_index].text);
    report.findings.push_back(
        make_finding(item, matcher.entries()[item.hit.entry_index], texts[item.text_index], slot->second));
  }

  // Runs after the cap, so missing texts are not limited by k_max_findings, though they still add
  // to the summary and the ignored count. It needs a product for the category and a project to
  // attach the result to.
  if (gathered.must_include && gathered.product && gathered.ignore_project_id) {
    check_must_include(*doc, *gathered.product, *gathered.ignore_project_id, texts, ignores, include_ignored, report);
  }
  report.scanned.texts = texts.size();
  report.scanned.chapters = gathered.stats.chapters;
  report.scanned.shots = gathered.stats.shots;
  return report;
}

void to_json(nlohmann::ordered_json& out, const BoundaryRuleInfo& rule) { write_record_json(out, rule); }

void to_json(nlohmann::ordered_json& out, const ComplianceInfo& info) { write_record_json(out, info); }

// Describes the lexicon with no product and without strictness, so the answer does not depend on a
// project.
Result<ComplianceInfo> get_compliance_info(database::Database& db) {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  QN_TRY(auto summary, build_lexicon_summary(db, std::nullopt, false));
  ComplianceInfo info;
  info.reason_codes.assign(reason_codes().begin(), reason_codes().end());
  info.lexicon = std::move(summary);
  info.statute_source_url = doc->statute.url;
  info.guide_source_url = doc->guide.url;
  for (const auto& rule : doc->boundary_rules) {
    // Filled by position, so the values must follow the member order. The nullopt holds the place
    // of covered_by_term, which is set below.
    BoundaryRuleInfo shown{rule.id,
                           rule.term,
                           rule.next_any,
                           rule.prev_any,
                           rule.basis,
                           rule.note,
                           rule.except_next_any,
                           std::nullopt,
                           rule.prev_only_if_next_any,
                           rule.prev_only_except_next_any};
    if (rule.covered_by) {
      // Turns the covering entry's id into its term for display; an id not found among the entries
      // leaves the field empty.
      const auto entry = std::ranges::find(doc->entries, *rule.covered_by, &LexiconEntry::id);
      if (entry != doc->entries.end()) shown.covered_by_term = entry->term;
    }
    info.boundary_rules.push_back(std::move(shown));
  }
  info.rule_count = doc->rules.size();
  info.guide_revision = doc->guide.revision;
  info.guide_verified_on = doc->guide.verified_on;
  return info;
}

}  // namespace quarnelle::compliance
