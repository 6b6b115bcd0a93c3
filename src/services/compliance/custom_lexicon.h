#pragma once
// The user's own word list: one JSON document in the settings row
// `compliance_custom_lexicon`. No row and an empty text both mean that no list
// is stored; a clear writes the empty text.
//
// Thread-safety: every function takes the database lock only for its own
// settings statement; two writers race and the later write wins.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/compliance/lexicon_types.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::compliance {

inline constexpr const char* k_custom_lexicon_key = "compliance_custom_lexicon";

struct CustomTerm {
  std::string term;  // trimmed, as the user wrote it
  std::string category;
  std::string note;
  Severity severity = Severity::Hint;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::CustomTerm, field("term", &R::term),
                 field("category", &R::category).defaulted(), field("note", &R::note).defaulted(),
                 field("severity", &R::severity));

namespace quarnelle::compliance {

struct CustomLexicon {
  std::uint32_t version = 0;  // written as 1
  std::string source;
  std::string imported_at;  // "%Y-%m-%d %H:%M:%S", local time
  std::vector<CustomTerm> entries;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::CustomLexicon, field("version", &R::version).defaulted(),
                 field("source", &R::source).defaulted(), field("imported_at", &R::imported_at).defaulted(),
                 field("entries", &R::entries).defaulted());

namespace quarnelle::compliance {

// Keys in the order version, source, imported_at, entries; terms as term,
// category, note, severity.
void to_json(nlohmann::ordered_json& out, const CustomTerm& term);
void to_json(nlohmann::ordered_json& out, const CustomLexicon& lexicon);
// The compact JSON text that is stored.
std::string write_custom_lexicon(const CustomLexicon& lexicon);

// The stored list, or none (no row, or a value blank after trimming). A value
// that is not a list: Custom "自定义词库数据已损坏（{}），请重新导入或清除".
// Keys are read by name; unknown keys are ignored, missing ones take their
// defaults except `term` and `severity` of a term.
Result<std::optional<CustomLexicon>> load_custom_lexicon(database::Database& db);

// Upserts the list as one settings write.
Status store_custom_lexicon(database::Database& db, const CustomLexicon& lexicon);

// Writes the empty text: afterwards no list is stored.
Status clear_custom_lexicon(database::Database& db);

// The normalised terms of the built-in entries that are not strict_only (a
// strict-only word may be imported and then counts outside strict mode too).
Result<std::unordered_set<std::string>> builtin_term_set();

struct CustomSummary {
  std::size_t count = 0;
  std::string source;
  std::string imported_at;
  std::size_t builtin_overlap = 0;
  std::size_t strict_only_overlap = 0;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::CustomSummary, field("count", &R::count), field("source", &R::source),
                 field("imported_at", &R::imported_at), field("builtin_overlap", &R::builtin_overlap),
                 field("strict_only_overlap", &R::strict_only_overlap));

namespace quarnelle::compliance {

// count, source, imported_at, builtin_overlap, strict_only_overlap.
void to_json(nlohmann::ordered_json& out, const CustomSummary& summary);

// Zeros without a stored list (the built-in lexicon is then not read).
Result<CustomSummary> get_custom_lexicon_summary(database::Database& db);

}  // namespace quarnelle::compliance
