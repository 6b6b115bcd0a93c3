#pragma once
// What the one-click fill compares: a shot's visual kind and search terms
// (from its visual kind and image prompt) against each material's search
// text and visual kind. The reshoot list shows the same kind and query, so
// both use these functions.
//
// Thread-safety: pure functions.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/products/product_records.h"

namespace quarnelle {

struct ShotVisualQuery {
  std::string kind;   // trimmed; empty when the shot names none
  std::string query;  // trimmed
};

// The shot's own visual kind (trimmed) with the whole trimmed prompt as the
// query; else, for a trimmed prompt "【kind】rest" (a "】" after the opening
// "【"), the trimmed kind and the trimmed rest; else no kind and the whole
// trimmed prompt.
ShotVisualQuery split_visual_kind_and_query(std::string_view visual_kind, std::string_view image_prompt);

// The search terms of a query, sorted (by bytes) without duplicates. Runs of
// CJK characters (U+3400–U+9FFF, U+3040–U+30FF) give every pair of
// neighbouring characters (a run of one gives that one); runs of other
// letters and digits give the run in lower case when it has at least two
// characters; anything else separates.
std::vector<std::string> tokenize_material_query(std::string_view query);

// The lower-cased text a shot's terms are looked for in: title, keywords,
// tags (joined by one space), description and stored visual kind, joined by
// one space each.
std::string material_haystack(const MaterialLibraryItem& item);

// A visual kind and the words of a material's own text that reveal it.
struct VisualKindWords {
  std::string_view kind;
  std::span<const std::string_view> words;
};

// The kinds a material's own words reveal, in the order they are tried:
// 图表, 文字卡, 课件, 板书, 录屏, 示意. The page labels materials by the same
// table (the catalogue generator writes it out).
std::span<const VisualKindWords> visual_kind_words();

// The stored visual kind, trimmed, when set; else the first kind of
// visual_kind_words() whose words occur (case-sensitive) in the title,
// keywords and tags; else empty.
std::string effective_visual_kind(const MaterialLibraryItem& item);

}  // namespace quarnelle
