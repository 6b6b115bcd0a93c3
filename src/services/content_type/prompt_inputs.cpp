/*
 * Reduces optional and plain texts to one trimmed form, so that callers can test for presence
 * instead of checking for blanks themselves.
 */
#include "services/content_type/prompt_inputs.h"

#include "shared/unicode.h"

namespace quarnelle::content_type {

std::optional<std::string> present_text(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> present_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return present_text(std::string_view(*text));
}

std::optional<std::string> present_unless_unlimited(const std::optional<std::string>& text) {
  auto value = present_text(text);
  // Compared after trimming, so " 不限 " counts as no choice too; only the exact word is dropped.
  if (value && *value == "不限") return std::nullopt;
  return value;
}

std::string trimmed_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace quarnelle::content_type
