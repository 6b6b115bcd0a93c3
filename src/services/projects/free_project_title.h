#pragma once
// Automatic titles of free storyboard works: "自由创作 N", N one more than the
// largest number already used by a title of that shape (deleted works count),
// then past any exact title already taken. Pure and thread-safe.

#include <string>
#include <vector>

namespace quarnelle {

// `existing_titles`: the titles of every project row, soft-deleted ones too.
std::string next_free_project_title(const std::vector<std::string>& existing_titles);

}  // namespace quarnelle
