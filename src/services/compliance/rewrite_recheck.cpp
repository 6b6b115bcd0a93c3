/*
 * Finds lexicon terms in texts under the settings of a project's bound product.
 * prepare_rewrite_checker loads the project and its product, derives the strict flag and compiles
 * one matcher; RewriteChecker::scan then applies both to each text. scan_strict_only_builtin
 * stands apart: it takes no database and looks at built-in entries alone.
 */
#include "services/compliance/rewrite_recheck.h"

#include "services/compliance/compliance_scope.h"
#include "services/compliance/lexicon.h"
#include "services/compliance/match_entries.h"
#include "services/projects/project_queries.h"

namespace quarnelle::compliance {

AppError hit_moved_error() { return AppError::invalid_input("命中词已不在原处（文字可能已修改），请重新体检后再试"); }

std::vector<LexiconHit> RewriteChecker::scan(std::string_view text) const {
  std::vector<LexiconHit> out;
  // Candidates removed by a boundary rule are left out. Positions count characters, not bytes:
  // start 2 and end 4 cover the third and fourth characters.
  for (const auto& hit : scan_text_hits(matcher, text).hits) {
    const MatchEntry& entry = matcher.entries()[hit.entry_index];
    out.push_back({entry.term, entry.suggestions, effective_severity(entry, strict), hit.start, hit.end});
  }
  return out;
}

Result<RewriteChecker> prepare_rewrite_checker(database::Database& db, std::int64_t project_id) {
  QN_TRY(auto project, db.with_lock(load_project_row, project_id));
  if (!project) return fail(project_not_found(project_id));
  QN_TRY(auto product, load_bound_product(db, *project));
  const bool strict = is_strict_product(product);
  QN_TRY(auto summary, build_lexicon_summary(db, product, strict));
  QN_TRY(auto matcher, build_match_entries(summary.custom, product, strict));
  return RewriteChecker{std::move(matcher), strict};
}

Result<std::vector<std::vector<LexiconHit>>> lexicon_hits_of_texts(database::Database& db, std::int64_t project_id,
                                                                  const std::vector<std::string>& texts) {
  // One checker serves all texts. A text without hits still adds an empty list, so result i
  // belongs to texts[i].
  QN_TRY(auto checker, prepare_rewrite_checker(db, project_id));
  std::vector<std::vector<LexiconHit>> out;
  for (const auto& text : texts) out.push_back(checker.scan(text));
  return out;
}

Result<std::vector<LexiconHit>> lexicon_hits_of_text(database::Database& db, std::int64_t project_id,
                                                     std::string_view text) {
  QN_TRY(auto hits, lexicon_hits_of_texts(db, project_id, {std::string(text)}));
  // One text went in, so there is exactly one list and front() is valid.
  return std::move(hits.front());
}

Result<std::vector<LexiconHit>> scan_strict_only_builtin(std::string_view text) {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  // Every built-in entry, strict-only ones included, so that the scan's
  // overlaps and boundary rules are those of a strict check.
  const Matcher matcher = compile_matcher(doc->entries, doc->boundary_rules);
  std::vector<LexiconHit> out;
  for (const auto& hit : scan_text_hits(matcher, text).hits) {
    const MatchEntry& entry = matcher.entries()[hit.entry_index];
    // An ordinary entry earlier in the lexicon with the same normalised term owns the pattern, and
    // then nothing is reported for the strict-only one.
    if (entry.strict_only) out.push_back({entry.term, entry.suggestions, entry.severity, hit.start, hit.end});
  }
  return out;
}

}  // namespace quarnelle::compliance
