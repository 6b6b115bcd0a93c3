#include "ferrowick/shell/byte_range.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ferrowick::shell {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_bytes_unit(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  return unit.size() == kBytes.size() && std::equal(unit.begin(), unit.end(), kBytes.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// One or more digits, saturated at the largest 64-bit number.
std::optional<std::uint64_t> digits_value(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kLargest - digit) / 10 ? kLargest : value * 10 + digit;
  }
  return value;
}

struct RangeSpec {
  std::optional<std::uint64_t> first;  // none: a suffix range
  std::optional<std::uint64_t> last;   // the suffix length for a suffix range
};

std::optional<RangeSpec> parse_range_spec(std::string_view spec) {
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view before = spec.substr(0, dash);
  const std::string_view after = spec.substr(dash + 1);
  if (before.empty()) {
    const auto suffix = digits_value(after);
    if (!suffix) return std::nullopt;
    return RangeSpec{std::nullopt, suffix};
  }
  const auto first = digits_value(before);
  if (!first) return std::nullopt;
  if (after.empty()) return RangeSpec{first, std::nullopt};
  const auto last = digits_value(after);
  if (!last || *last < *first) return std::nullopt;
  return RangeSpec{first, last};
}

bool satisfiable(const RangeSpec& spec, std::uint64_t size) { return spec.first ? *spec.first < size : *spec.last > 0; }

}  // namespace

RangeAnswer answer_range_header(std::optional<std::string_view> header, std::uint64_t size) {
  constexpr RangeAnswer kWhole{};
  if (!header) return kWhole;
  const std::string_view value = trim_blanks(*header);
  const auto equals = value.find('=');
  if (equals == std::string_view::npos || !is_bytes_unit(value.substr(0, equals))) return kWhole;

  std::vector<RangeSpec> specs;
  std::string_view rest = value.substr(equals + 1);
  for (bool first_element = true;; first_element = false) {
    const auto comma = rest.find(',');
    const std::string_view element = comma == std::string_view::npos ? rest : rest.substr(0, comma);
    const std::string_view spec = trim_blanks(element);
    if (!spec.empty()) {
      // Blanks belong only beside the commas of a list (the value's own
      // trailing ones are gone already), never right after "=".
      if (first_element && is_blank(element.front())) return kWhole;
      const auto parsed = parse_range_spec(spec);
      if (!parsed) return kWhole;
      specs.push_back(*parsed);
    }
    // Empty elements of a list are skipped.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (specs.empty()) return kWhole;

  const bool any_satisfiable =
      std::any_of(specs.begin(), specs.end(), [&](const RangeSpec& spec) { return satisfiable(spec, size); });
  if (!any_satisfiable) return RangeAnswer{RangeAnswer::Kind::Unsatisfiable, {}};
  if (specs.size() > 1) return kWhole;
  const RangeSpec& spec = specs.front();
  if (!spec.first) {
    // A suffix of an empty file has no byte to answer with.
    if (size == 0) return kWhole;
    const std::uint64_t suffix = std::min(*spec.last, size);
    return RangeAnswer{RangeAnswer::Kind::Partial, ByteRange{size - suffix, size - 1}};
  }
  const std::uint64_t last = spec.last ? std::min(*spec.last, size - 1) : size - 1;
  return RangeAnswer{RangeAnswer::Kind::Partial, ByteRange{*spec.first, last}};
}

}  // namespace ferrowick::shell
