#pragma once
// The compliance side of an AI rewrite: scanning a text with the lexicon a
// work's check would use (built-in entries in the work's mode, custom terms,
// the bound product's forbidden words), the hits of the strict-only built-in
// entries whatever the mode, and the error for a hit that is no longer where
// the report put it. Nothing is stored; ignores play no part.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "services/compliance/lexicon_types.h"
#include "services/compliance/matcher.h"
#include "shared/app_error.h"

namespace quarnelle::compliance {

struct LexiconHit {
  std::string term;  // the entry's term as written in the lexicon
  std::vector<std::string> suggestions;
  Severity severity = Severity::Hint;
  std::size_t start = 0;  // characters, end exclusive
  std::size_t end = 0;
};

// The work's matcher and mode, loaded afresh: NotFound "作品 '{}' 不存在" for
// a missing work.
struct RewriteChecker {
  Matcher matcher;
  bool strict = false;
  std::vector<LexiconHit> scan(std::string_view text) const;
};
Result<RewriteChecker> prepare_rewrite_checker(database::Database& db, std::int64_t project_id);

// For each text, its hits in the scanner's order.
Result<std::vector<std::vector<LexiconHit>>> lexicon_hits_of_texts(database::Database& db, std::int64_t project_id,
                                                                  const std::vector<std::string>& texts);
Result<std::vector<LexiconHit>> lexicon_hits_of_text(database::Database& db, std::int64_t project_id,
                                                     std::string_view text);

// The hits of the built-in strict-only entries (efficacy and treatment
// claims), whatever the work's mode, each with the entry's plain severity.
Result<std::vector<LexiconHit>> scan_strict_only_builtin(std::string_view text);

// InvalidInput "命中词已不在原处（文字可能已修改），请重新体检后再试".
AppError hit_moved_error();

}  // namespace quarnelle::compliance
