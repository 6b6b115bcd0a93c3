#pragma once
// The lexicon's self-check: every entry and rule is held against the statute
// snapshot and against the promises the matcher relies on (unique ids,
// distinct non-empty normalised terms, continuation lists that extend their
// base lists, de-duplication rules that name the entry they defer to).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/compliance/lexicon_types.h"
#include "services/compliance/statute_snapshot.h"

namespace quarnelle::compliance {

inline constexpr std::uint32_t k_lexicon_version = 7;
inline constexpr std::size_t k_max_statute_category_entries = 30;
inline constexpr std::size_t k_max_suggestion_chars = 50;

// Every failure, in check order; empty when the lexicon holds. A failing check
// never stops the others.
std::vector<std::string> check_lexicon(const LexiconDoc& doc, const StatuteSnapshot& snapshot);

}  // namespace quarnelle::compliance
