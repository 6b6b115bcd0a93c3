/*
 * Gathers the lexicons that apply to one check and turns them into a matcher.
 * build_lexicon_summary comes first: it counts what is in force and keeps the loaded custom
 * lexicon, which the caller hands to build_match_entries so that it need not be loaded again. Both
 * calls need the same product and strict flag, or the summary describes other entries than the
 * matcher holds.
 */
#include "services/compliance/match_entries.h"

#include <fmt/format.h>

#include "services/compliance/lexicon.h"
#include "services/text_rules/normalize.h"
#include "shared/logging.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle::compliance {

void to_json(nlohmann::ordered_json& out, const LexiconSummary& summary) { write_record_json(out, summary); }

Result<LexiconSummary> build_lexicon_summary(database::Database& db, const std::optional<Product>& product,
                                             bool strict) {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  LexiconSummary summary;
  summary.version = doc->version;
  // Counts strict_only entries even when strict is false, so it can exceed the number of built-in
  // entries that build_match_entries keeps.
  summary.builtin_entries = doc->entries.size();
  summary.statute_revision = doc->statute.revision;
  summary.statute_verified_on = doc->statute.verified_on;
  summary.strict_context = strict;
  summary.product_forbidden_words = product ? product->forbidden_words.size() : 0;
  auto custom = load_custom_lexicon(db);
  if (!custom) {
    const std::string text = display_app_error(custom.error());
    module_logger("quarnelle_lib::services::compliance")
        ->warn("合规体检：自定义词库读取失败，本次只用内置词库：{}", text);
    summary.custom_warning = text;
  } else if (*custom) {
    summary.custom_entries = (*custom)->entries.size();
    summary.custom_source = (*custom)->source;
    // Moved last, because the two lines above still read from it.
    summary.custom = std::move(*custom);
  }
  return summary;
}

Severity effective_severity(const MatchEntry& entry, bool strict) {
  return strict && entry.strict_severity ? *entry.strict_severity : entry.severity;
}

Result<Matcher> build_match_entries(const std::optional<CustomLexicon>& custom, const std::optional<Product>& product,
                                    bool strict) {
  QN_TRY(const LexiconDoc* doc, get_builtin_lexicon());
  std::vector<MatchEntry> entries;
  // List order decides ties: compile_matcher lets the first entry with a given normalised term own
  // it, so a built-in entry wins over a custom term, and a custom term over a product word.
  for (const auto& entry : doc->entries) {
    if (!entry.strict_only || strict) entries.push_back(entry);
  }
  if (custom) {
    const auto source = trim_unicode_whitespace(custom->source);
    const std::string basis = is_blank_for_match(custom->source) ? std::string("用户自定义词库（未注明来源）")
                                                                  : fmt::format("用户自定义词库：{}", source);
    std::size_t n = 0;
    for (const auto& term : custom->entries) {
      MatchEntry entry;
      entry.id = fmt::format("custom.{}", ++n);
      entry.term = term.term;
      entry.origin = LexiconOrigin::Custom;
      entry.basis = basis;
      entry.category = is_blank_for_match(term.category) ? std::string("custom") : term.category;
      entry.severity = term.severity;
      entry.note = term.note;
      entries.push_back(std::move(entry));
    }
  }
  if (product) {
    const std::string basis =
        fmt::format("商品「{}」的商品级禁用词（你在商品卡里设置）", trim_unicode_whitespace(product->name));
    std::size_t n = 0;
    for (const auto& word : product->forbidden_words) {
      // Counted before the blank test, so the number is the word's place in the product's list:
      // for the words a, blank, b the ids end in 1 and 3.
      ++n;
      if (is_blank_for_match(word)) continue;
      MatchEntry entry;
      entry.id = fmt::format("product.{}.forbidden.{}", product->id, n);
      entry.term = std::string(trim_unicode_whitespace(word));
      entry.origin = LexiconOrigin::Custom;
      entry.basis = basis;
      entry.category = "product_forbidden";
      entry.note = "这是你自己为该商品设置的禁用词，不是法律规定。";
      entry.severity = Severity::Medium;
      entries.push_back(std::move(entry));
    }
  }
  return compile_matcher(std::move(entries), doc->boundary_rules);
}

}  // namespace quarnelle::compliance
