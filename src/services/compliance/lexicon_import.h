#pragma once
// Bringing a word list into the custom lexicon: a file (csv, tsv, txt) or
// pasted text, read as a table or one term per line, every row cleaned and
// checked, then stored as one settings write (replace or append). A refused
// import stores nothing; rejected rows are reported, not failures.
//
// Thread-safety: parsing holds no lock; each settings read and write takes
// the database lock for its own statement.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/compliance/custom_lexicon.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"
#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle::compliance {

inline constexpr std::size_t k_max_pasted_lexicon_bytes = 2097152;
inline constexpr std::size_t k_max_lexicon_lines = 100000;
inline constexpr std::size_t k_max_lexicon_source_chars = 200;
inline constexpr std::size_t k_max_custom_term_chars = 50;
inline constexpr std::size_t k_max_custom_category_chars = 30;
inline constexpr std::size_t k_max_custom_note_chars = 200;
inline constexpr std::size_t k_max_skipped_listed = 100;
inline constexpr std::size_t k_skipped_term_chars = 30;
inline constexpr std::size_t k_max_custom_terms = 10000;

struct LexiconImportRequest {
  std::optional<std::string> file_path;
  std::optional<std::string> text;
  std::optional<std::string> source;
  std::optional<std::string> mode;
  std::optional<std::string> default_category;
  std::optional<Severity> default_severity;
};

}  // namespace quarnelle::compliance

QN_ARRAY_RECORD_FIELDS(quarnelle::compliance::LexiconImportRequest, ArrayForm::full, field("file_path", &R::file_path),
                       field("text", &R::text), field("source", &R::source), field("mode", &R::mode),
                       field("default_category", &R::default_category),
                       field("default_severity", &R::default_severity));

namespace quarnelle::compliance {

DecodeResult<LexiconImportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<LexiconImportRequest>);

// One candidate read from the text: cells stripped of invisible characters
// and trimmed; `severity` is the raw severity cell when the row has one.
struct LexiconImportRow {
  std::string term;
  std::string category;
  std::string note;
  std::optional<std::string> severity;
  std::size_t line = 0;  // 1-based line of the text
};

struct SkippedTerm {
  std::size_t line = 0;
  std::string term;  // NUL removed, first 30 characters
  std::string reason;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::SkippedTerm, field("line", &R::line), field("term", &R::term),
                 field("reason", &R::reason));

namespace quarnelle::compliance {

// line, term, reason.
void to_json(nlohmann::ordered_json& out, const SkippedTerm& skipped);

struct LexiconImportResult {
  std::size_t imported = 0;
  std::vector<SkippedTerm> skipped;  // the first 100
  std::size_t skipped_total = 0;
  std::size_t total_custom = 0;
  std::string source;
  bool replaced = true;
  std::optional<std::string> encoding;  // null for pasted text
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::LexiconImportResult, field("imported", &R::imported),
                 field("skipped", &R::skipped), field("skipped_total", &R::skipped_total),
                 field("total_custom", &R::total_custom), field("source", &R::source), field("replaced", &R::replaced),
                 field("encoding", &R::encoding));

namespace quarnelle::compliance {

// imported, skipped, skipped_total, total_custom, source, replaced, encoding.
void to_json(nlohmann::ordered_json& out, const LexiconImportResult& result);

// The terms a row is checked against: the built-in term set (builtin_term_set)
// and the normalised terms already in the new list.
struct TermCheckSets {
  std::unordered_set<std::string> builtin;
  std::unordered_set<std::string> seen;
};

// Checks one row in the fixed order (NUL, empty, length, single letter or
// digit, punctuation only, severity word, category, note, built-in, repeat):
// the term to store, or the reason that rejects the row. An accepted term's
// normalised form joins `sets.seen`. Restoring a list from elsewhere goes
// through this same check.
std::expected<CustomTerm, std::string> check_lexicon_row(const LexiconImportRow& row,
                                                         const std::string& default_category,
                                                         Severity default_severity, TermCheckSets& sets);

// The severity a cell names, compared by header key: 高/high/严重,
// 中/medium/mid/一般, 提示/低/hint/low/轻.
std::optional<Severity> severity_of_cell(std::string_view cell);

// The column a header cell names: "term", "category", "note", "severity", or
// none.
std::optional<std::string_view> map_lexicon_header(std::string_view cell);

// The candidate rows of a text. `format_hint` is the file's extension in
// lower case ("csv", "tsv" read as tables, anything else line by line), or
// none for pasted text, whose format is detected.
Result<std::vector<LexiconImportRow>> read_lexicon_rows(std::string_view text,
                                                        const std::optional<std::string>& format_hint);

Result<LexiconImportResult> import_custom_lexicon(database::Database& db, const LexiconImportRequest& request);

}  // namespace quarnelle::compliance
