#pragma once
// Turning the endpoint a user typed into request URLs. Users paste a bare base
// URL, a base ending in a version segment ("/v1"), or a full request URL ending
// in "/chat/completions" or "/messages"; a trailing "#" means "use this base as
// typed, add no version segment". None of these helpers fails.

#include <optional>
#include <string>
#include <string_view>

namespace quarnelle::brenlow {

// Removes one known request suffix ("chat/completions", then "messages") that
// follows a "/", and the slashes before it; otherwise the text unchanged.
std::string strip_endpoint_suffix(std::string_view text);

// True when the last "/" segment is "v" followed by one or more ASCII digits.
bool has_version_segment(std::string_view text);

// The base URL of a versioned API ("/v1" added when needed, unless raw "#").
std::string ensure_versioned_base(std::string_view endpoint);

// base + "/" + path, the base cleaned of "#", trailing "/" and a request suffix.
std::string join_base_and_path(std::string_view endpoint, std::string_view path);

// The request URL for a protocol path ("chat/completions" or "messages").
std::string join_endpoint(std::string_view endpoint, std::string_view path);

// The same base with "/v1" appended, when the base lacks a version.
std::optional<std::string> suggest_versioned_base(std::string_view endpoint);

std::string trim_trailing_slashes(std::string_view text);

}  // namespace quarnelle::brenlow
