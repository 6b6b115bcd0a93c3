/*
 * Keeps the user's word list as one JSON string in the settings and measures it against the
 * built-in lexicon. Loading turns blank text into no list, then parses, then decodes; a failure in
 * either step gives the same message with its own reason. Clearing relies on this, since the empty
 * text it writes reads back as no list. Overlaps are found by normalising the terms on both sides.
 */
#include "services/compliance/custom_lexicon.h"

#include <fmt/format.h>

#include "database/settings_store.h"
#include "services/compliance/lexicon.h"
#include "services/text_rules/normalize.h"
#include "services/compliance/severity_decode.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/strict_json.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle::compliance {

DecodeResult<CustomTerm> decode_record(const nlohmann::ordered_json& value, RecordTag<CustomTerm>) {
  return read_record_fields<CustomTerm>(value);
}

DecodeResult<CustomLexicon> decode_record(const nlohmann::ordered_json& value, RecordTag<CustomLexicon>) {
  return read_record_fields<CustomLexicon>(value);
}

void to_json(nlohmann::ordered_json& out, const CustomTerm& term) { write_record_json(out, term); }

void to_json(nlohmann::ordered_json& out, const CustomLexicon& lexicon) { write_record_json(out, lexicon); }

std::string write_custom_lexicon(const CustomLexicon& lexicon) {
  // No indent, non-ASCII characters written as UTF-8, and invalid UTF-8 replaced instead of
  // throwing.
  return nlohmann::ordered_json(lexicon).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

AppError damaged(std::string_view why) {
  return AppError::custom(fmt::format("自定义词库数据已损坏（{}），请重新导入或清除", why));
}

}  // namespace

Result<std::optional<CustomLexicon>> load_custom_lexicon(database::Database& db) {
  QN_TRY(auto stored, read_app_config(db, k_custom_lexicon_key));
  if (!stored || is_blank(*stored)) return std::optional<CustomLexicon>();
  // Written by this program (compact, each key once); a repeated key written
  // by hand keeps its last value instead of refusing the whole list.
  auto parsed = parse_strict_json(*stored, last_repeated_key_wins());
  if (!parsed) return fail(damaged(parsed.error().text));
  auto lexicon = decode_json_value<CustomLexicon>(*parsed);
  // Valid JSON of the wrong shape, such as a term without a severity, ends here.
  if (!lexicon) return fail(damaged(lexicon.error()));
  return std::optional<CustomLexicon>(std::move(*lexicon));
}

Status store_custom_lexicon(database::Database& db, const CustomLexicon& lexicon) {
  std::string text;
  try {
    // Unlike write_custom_lexicon, the default dump throws on invalid UTF-8; the error returns
    // before the upsert, so the stored list stays as it was.
    text = nlohmann::ordered_json(lexicon).dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::custom(fmt::format("序列化自定义词库失败：{}", error.what())));
  }
  return upsert_app_config(db, k_custom_lexicon_key, text);
}

Status clear_custom_lexicon(database::Database& db) { return upsert_app_config(db, k_custom_lexicon_key, ""); }

Result<std::unordered_set<std::string>> builtin_term_set() {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  std::unordered_set<std::string> terms;
  for (const auto& entry : doc->entries) {
    // Terms that share a normal form collapse into one entry.
    if (!entry.strict_only) terms.insert(normalize_match_string(entry.term));
  }
  return terms;
}

void to_json(nlohmann::ordered_json& out, const CustomSummary& summary) { write_record_json(out, summary); }

Result<CustomSummary> get_custom_lexicon_summary(database::Database& db) {
  QN_TRY(auto stored, load_custom_lexicon(db));
  CustomSummary summary;
  if (!stored) return summary;
  QN_TRY(auto builtin, builtin_term_set());
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  // builtin_term_set leaves these entries out, so they are collected separately.
  std::unordered_set<std::string> strict_only;
  for (const auto& entry : doc->entries) {
    if (entry.strict_only) strict_only.insert(normalize_match_string(entry.term));
  }
  summary.count = stored->entries.size();
  summary.source = stored->source;
  summary.imported_at = stored->imported_at;
  // Each stored entry counts on its own: two entries that normalise to the same built-in term add
  // two to the overlap. A key in both sets raises both counters.
  for (const auto& term : stored->entries) {
    const auto key = normalize_match_string(term.term);
    if (builtin.contains(key)) ++summary.builtin_overlap;
    if (strict_only.contains(key)) ++summary.strict_only_overlap;
  }
  return summary;
}

}  // namespace quarnelle::compliance
