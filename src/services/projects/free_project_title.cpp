#include "services/projects/free_project_title.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::string_view kFreeTitlePrefix = "自由创作";
// Numbers this large are taken for typing accidents, not for the sequence.
constexpr std::uint64_t kLargestCountedNumber = 999'999'999;

std::optional<std::uint64_t> free_title_number(std::string_view title) {
  std::string_view trimmed = trim_unicode_whitespace(title);
  if (!trimmed.starts_with(kFreeTitlePrefix)) return std::nullopt;
  std::string_view rest = trim_unicode_whitespace(trimmed.substr(kFreeTitlePrefix.size()));
  // An optional "+" is what an unsigned decimal parse accepts besides digits.
  if (rest.starts_with("+")) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return number;
}

}  // namespace

std::string next_free_project_title(const std::vector<std::string>& existing_titles) {
  std::uint64_t largest = 0;
  std::unordered_set<std::string_view> taken;
  for (const std::string& title : existing_titles) {
    taken.insert(trim_unicode_whitespace(title));
    if (auto n = free_title_number(title); n && *n <= kLargestCountedNumber && *n > largest) largest = *n;
  }
  std::uint64_t n = largest + 1;
  for (;;) {
    std::string candidate = fmt::format("{} {}", kFreeTitlePrefix, n);
    if (!taken.contains(candidate)) return candidate;
    ++n;
  }
}

}  // namespace quarnelle
