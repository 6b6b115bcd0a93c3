#include "services/compliance/fold_index.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "services/text_rules/normalize_walk.h"

namespace quarnelle::compliance::detail {

namespace {

// (kept character, input character) for every input character below U+10000
// that the normaliser does not keep unchanged, sorted; the inputs of one
// kept character form one run.
struct FoldIndex {
  std::vector<char32_t> kept;
  std::vector<char32_t> inputs;
};

FoldIndex build_fold_index() {
  std::vector<std::pair<char32_t, char32_t>> pairs;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // no text decodes to a surrogate
    char32_t mapped[3];
    const std::size_t count = map_match_char(c, mapped);
    if (count == 1 && mapped[0] == c) continue;
    for (std::size_t k = 0; k < count; ++k) pairs.emplace_back(mapped[k], c);
  }
  std::ranges::sort(pairs);
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  FoldIndex index;
  index.kept.reserve(pairs.size());
  index.inputs.reserve(pairs.size());
  for (const auto& [kept, input] : pairs) {
    index.kept.push_back(kept);
    index.inputs.push_back(input);
  }
  return index;
}

const FoldIndex& fold_index() {
  static const FoldIndex index = build_fold_index();
  return index;
}

}  // namespace

std::span<const char32_t> inputs_folding_to(char32_t kept) {
  const FoldIndex& index = fold_index();
  const auto [first, last] = std::ranges::equal_range(index.kept, kept);
  const auto from = static_cast<std::size_t>(first - index.kept.begin());
  return std::span<const char32_t>(index.inputs).subspan(from, static_cast<std::size_t>(last - first));
}

bool is_kept_unchanged(char32_t c) {
  char32_t mapped[3];
  return map_match_char(c, mapped) == 1 && mapped[0] == c;
}

}  // namespace quarnelle::compliance::detail
