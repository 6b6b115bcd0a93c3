#include "services/project_package/package_texts.h"

#include <fmt/format.h>

#include "services/text_rules/text_rules.h"
#include "shared/debug_quote.h"
#include "shared/unicode.h"

namespace quarnelle {

std::string size_text(std::uint64_t bytes) {
  return fmt::format("{} 字节 ≈ {:.2f} MB", bytes, static_cast<double>(bytes) / 1048576.0);
}

std::string quoted_path(std::string_view text) { return debug_quoted(text, NulEscape::Unicode); }

std::string clip_text(std::string_view text, std::size_t max_chars) {
  const std::string visible = strip_invisible_chars(std::string(text));
  const std::string_view trimmed = trim_unicode_whitespace(visible);
  if (count_scalar_values(trimmed) <= max_chars) return std::string(trimmed);
  return std::string(take_scalar_values(trimmed, max_chars)) + "…";
}

}  // namespace quarnelle
