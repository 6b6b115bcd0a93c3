/*
 * Converts severities and origins to and from their wire names, using the enumerator's numeric
 * value as the index into its name array; JSON output uses the same lookup.
 */
#include "services/compliance/lexicon_types.h"

#include <cstddef>

namespace quarnelle::compliance {

namespace {

// The index found becomes the enumerator, so names must follow declaration order: "medium" is at
// 1, which is `Severity::Medium`. The match is exact, so "Medium" gives none.
template <class Enum, std::size_t N>
std::optional<Enum> enum_from_wire_name(const std::array<std::string_view, N>& names,
                                        std::string_view wire_name) {
  for (std::size_t k = 0; k < N; ++k) {
    if (names[k] == wire_name) return static_cast<Enum>(k);
  }
  return std::nullopt;
}

}  // namespace

std::string_view severity_wire_name(Severity severity) {
  return k_severity_wire_names[static_cast<std::size_t>(severity)];
}

std::optional<Severity> parse_severity(std::string_view wire_name) {
  return enum_from_wire_name<Severity>(k_severity_wire_names, wire_name);
}

std::string_view origin_wire_name(LexiconOrigin origin) {
  return k_origin_wire_names[static_cast<std::size_t>(origin)];
}

std::optional<LexiconOrigin> parse_origin(std::string_view wire_name) {
  return enum_from_wire_name<LexiconOrigin>(k_origin_wire_names, wire_name);
}

void to_json(nlohmann::ordered_json& out, Severity severity) { out = severity_wire_name(severity); }

void to_json(nlohmann::ordered_json& out, LexiconOrigin origin) { out = origin_wire_name(origin); }

}  // namespace quarnelle::compliance
