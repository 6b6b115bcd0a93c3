#pragma once
// The lexicons in force for one check: the summary every report carries and
// the effective entry list (built-in, custom terms, the product's forbidden
// words) compiled into a matcher. Nothing is cached: an edited custom lexicon
// or product counts from the next check.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "database/database.h"
#include "services/compliance/custom_lexicon.h"
#include "services/compliance/matcher.h"
#include "services/products/product_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle::compliance {

struct LexiconSummary {
  std::uint32_t version = 0;
  std::size_t builtin_entries = 0;
  std::size_t custom_entries = 0;
  std::string custom_source;
  std::size_t product_forbidden_words = 0;
  std::string statute_revision;
  std::string statute_verified_on;
  bool strict_context = false;
  std::optional<std::string> custom_warning;
  // Handed on to build_match_entries; never written out.
  std::optional<CustomLexicon> custom;
};

}  // namespace quarnelle::compliance

QN_RECORD_FIELDS(quarnelle::compliance::LexiconSummary, field("version", &R::version),
                 field("builtin_entries", &R::builtin_entries), field("custom_entries", &R::custom_entries),
                 field("custom_source", &R::custom_source),
                 field("product_forbidden_words", &R::product_forbidden_words),
                 field("statute_revision", &R::statute_revision), field("statute_verified_on", &R::statute_verified_on),
                 field("strict_context", &R::strict_context),
                 field("custom_warning", &R::custom_warning).omitted_when_absent());

namespace quarnelle::compliance {

// version, builtin_entries, custom_entries, custom_source,
// product_forbidden_words, statute_revision, statute_verified_on,
// strict_context, then custom_warning only when set.
void to_json(nlohmann::ordered_json& out, const LexiconSummary& summary);

// A custom lexicon that cannot be read is logged, named in custom_warning and
// left out; only the built-in lexicon's error fails the call.
Result<LexiconSummary> build_lexicon_summary(database::Database& db, const std::optional<Product>& product,
                                             bool strict);

// Built-in entries (strict_only ones only in strict mode), then "custom.{n}"
// per custom term, then "product.{id}.forbidden.{n}" per non-blank forbidden
// word, compiled with the built-in boundary rules.
Result<Matcher> build_match_entries(const std::optional<CustomLexicon>& custom, const std::optional<Product>& product,
                                    bool strict);

// The effective severity of an entry: its strict_severity in strict mode when
// it has one, else its severity.
Severity effective_severity(const MatchEntry& entry, bool strict);

}  // namespace quarnelle::compliance
