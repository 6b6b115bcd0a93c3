#pragma once
// Path globs of the asset scope and wildcard patterns of the opener scope.
// Pure functions; thread-safe.

#include <string_view>

namespace ferrowick::shell {

// Matches an absolute, normalised path against a glob. Components are split
// at '/'; "*", "?" and "[...]" never match '/', a "**" component matches zero
// or more whole components. A component that starts with '.' is matched only
// by a pattern component that starts with a literal '.', so hidden files and
// folders stay out of a scope unless it names them.
bool glob_matches_path(std::string_view pattern, std::string_view path);

// '*' matches any run of characters (including '/'); everything else is
// literal. Used for the opener's address scope ("https://*").
bool wildcard_matches(std::string_view pattern, std::string_view text);

}  // namespace ferrowick::shell
