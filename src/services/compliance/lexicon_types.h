#pragma once
// Records of the advertising-law lexicon: the built-in document (entries,
// must-include rules, boundary rules and the sources they follow) and the
// enumerations shared by terms and findings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarnelle::compliance {

// Ordered hint < medium < high.
enum class Severity { Hint, Medium, High };

enum class LexiconOrigin {
  StatuteText,      // the word stands in the statute itself
  StatuteCategory,  // a word of like meaning gathered by the lexicon's maintainers
  Custom,           // a user's word; never in the built-in document
};

// Wire names: "hint", "medium", "high".
std::string_view severity_wire_name(Severity severity);
std::optional<Severity> parse_severity(std::string_view wire_name);
inline constexpr std::array<std::string_view, 3> k_severity_wire_names = {"hint", "medium", "high"};

// Wire names: "statute_text", "statute_category", "custom".
std::string_view origin_wire_name(LexiconOrigin origin);
std::optional<LexiconOrigin> parse_origin(std::string_view wire_name);
inline constexpr std::array<std::string_view, 3> k_origin_wire_names = {
    "statute_text", "statute_category", "custom"};

// Both enumerations are written as JSON by their wire names.
void to_json(nlohmann::ordered_json& out, Severity severity);
void to_json(nlohmann::ordered_json& out, LexiconOrigin origin);

// The category whitelist of built-in entries, in this order.
inline constexpr std::array<std::string_view, 4> k_category_words = {"absolute", "investment",
                                                                      "efficacy", "emblem"};

struct SourceInfo {
  std::string name;
  std::string revision;
  std::string url;
  std::string verified_on;
};

struct LexiconEntry {
  std::string id;
  std::string term;  // as written; matched in its normalised form
  LexiconOrigin origin = LexiconOrigin::StatuteCategory;
  std::string basis;
  Severity severity = Severity::Hint;
  std::optional<Severity> strict_severity;  // replaces `severity` in strict mode
  std::string category;
  std::vector<std::string> suggestions;
  std::string note;
  bool strict_only = false;
};

// One entry of a check's effective entry list: built-in, custom or a product's
// forbidden word, all with the fields of a built-in entry.
using MatchEntry = LexiconEntry;

struct MustIncludeRule {
  std::string id;
  std::string kind;  // "must_include" is the only kind
  std::string required_text;
  std::vector<std::string> applies_when_category_contains;
  LexiconOrigin origin = LexiconOrigin::StatuteText;
  std::string basis;
  Severity severity = Severity::Hint;
  std::vector<std::string> suggestions;
  std::string note;
};

// Words around a term that make a hit not count. The lists are compared in
// normalised form; see matcher.h for how they apply.
struct BoundaryRule {
  std::string id;
  std::string term;
  std::vector<std::string> next_any;
  std::vector<std::string> prev_any;
  std::string basis;
  std::string note;
  std::vector<std::string> except_next_any;
  // Id of an entry whose own hit covers the excluded forms (de-duplication);
  // the matcher never reads it, the self-check holds it to its promise.
  std::optional<std::string> covered_by;
  std::vector<std::string> prev_only_if_next_any;
  std::vector<std::string> prev_only_except_next_any;
};

struct LexiconDoc {
  std::uint32_t version = 0;
  SourceInfo statute;
  SourceInfo guide;
  std::vector<LexiconEntry> entries;
  std::vector<MustIncludeRule> rules;
  std::vector<BoundaryRule> boundary_rules;
};

}  // namespace quarnelle::compliance
