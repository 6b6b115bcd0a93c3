#pragma once
// How the prompt builders read their inputs: every text trimmed, a text that
// is blank after trimming counts as absent.

#include <optional>
#include <string>
#include <string_view>

namespace quarnelle::content_type {

// The trimmed text, or none when it is absent or blank.
std::optional<std::string> present_text(const std::optional<std::string>& text);
std::optional<std::string> present_text(std::string_view text);
inline std::optional<std::string> present_text(const std::string& text) { return present_text(std::string_view(text)); }

// As present_text, and also none for "不限" (the genre and audience of topic
// requests).
std::optional<std::string> present_unless_unlimited(const std::optional<std::string>& text);

// The trimmed text (possibly empty).
std::string trimmed_text(std::string_view text);

}  // namespace quarnelle::content_type
