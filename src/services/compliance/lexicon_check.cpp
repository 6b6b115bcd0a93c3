/*
 * Holds a parsed lexicon against the statute snapshot and against its own consistency rules,
 * collecting messages instead of stopping at the first. One walk covers version and sources, then
 * entries, must-include rules and boundary rules. Entries come before rules because both claim ids
 * in one shared set, so a clash between them is reported on the rule. The sets stay filled and the
 * messages are moved out at the end, so a checker serves a single run.
 */
#include "services/compliance/lexicon_check.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "services/text_rules/normalize.h"
#include "shared/unicode.h"

namespace quarnelle::compliance {

namespace {

constexpr std::string_view k_snapshot_only = "（只能引用快照里核对过原文的条款）";

bool blank(std::string_view text) { return is_blank_for_match(text); }

std::u32string normalized_chars(std::string_view text) { return normalize_match_text(text).chars; }

// Renders the allowed words for a message: the words a and b come out as ["a", "b"].
std::string category_whitelist() {
  std::string list = "[";
  for (std::size_t k = 0; k < k_category_words.size(); ++k) {
    list += fmt::format("{}\"{}\"", k == 0 ? "" : ", ", k_category_words[k]);
  }
  return list + "]";
}

class Checker {
 public:
  Checker(const LexiconDoc& doc, const StatuteSnapshot& snapshot) : doc_(doc), snapshot_(snapshot) {}

  std::vector<std::string> run() {
    if (doc_.version != k_lexicon_version) {
      add("词库版本 {} 与代码约定的 {} 不一致", doc_.version, k_lexicon_version);
    }
    check_source("statute", doc_.statute);
    check_source("guide", doc_.guide);
    if (doc_.entries.empty()) add("词库没有任何词条");
    std::size_t category_entries = 0;
    for (const LexiconEntry& entry : doc_.entries) {
      if (entry.origin == LexiconOrigin::StatuteCategory) ++category_entries;
      check_entry(entry);
    }
    // Tested after the loop so that the message can give the full count, and an excess of several
    // entries still yields one message.
    if (category_entries > k_max_statute_category_entries) {
      add("statute_category 词条 {} 条，超过上限 {}", category_entries, k_max_statute_category_entries);
    }
    for (const MustIncludeRule& rule : doc_.rules) check_rule(rule);
    for (const BoundaryRule& rule : doc_.boundary_rules) check_boundary_rule(rule);
    return std::move(messages_);
  }

 private:
  template <class... Args>
  void add(fmt::format_string<Args...> format, Args&&... args) {
    messages_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  void check_source(std::string_view which, const SourceInfo& source) {
    if (blank(source.name) || blank(source.url) || blank(source.verified_on)) {
      add("{} 来源信息不完整（名称 / URL / 核对日期必填）", which);
    }
  }

  // Each reference of `text` (a basis or a note) must name an article of the snapshot.
  void check_refs_found(const std::string& label, std::string_view field, std::string_view text) {
    // A text without references passes here. Where at least one article is required, the caller
    // tests that itself.
    for (const ArticleRef& ref : extract_article_refs(text)) {
      if (!find_article(snapshot_, ref)) {
        add("{}：{} 引用的{}第{}条在快照里找不到{}", label, field, article_source_label(ref.source),
            ref.number, k_snapshot_only);
      }
    }
  }

  // A word taken from the statute must stand, as written, in every article its basis cites.
  void check_statute_words(const std::string& label, std::string_view words, std::string_view basis) {
    // Every cited article has to contain the words, not just one of them: a basis citing two
    // articles, with the words only in the first, gets a message for the second. The comparison is
    // on raw bytes, without normalisation, because the words must stand exactly as written.
    const std::vector<ArticleRef> refs = extract_article_refs(basis);
    if (refs.empty()) add("{}：basis 没有可核对的“第N条”条号", label);
    for (const ArticleRef& ref : refs) {
      const auto article = find_article(snapshot_, ref);
      const std::string_view source = article_source_label(ref.source);
      if (!article) {
        add("{}：basis 引用的{}第{}条在快照里找不到", label, source, ref.number);
      } else if (article->find(words) == std::string_view::npos) {
        add("{}：「{}」没有在 basis 所引的{}第{}条里逐字出现", label, words, source, ref.number);
      }
    }
  }

  // An empty text is found in any body, so this cannot stand in for a blank check; the entry and
  // rule checks report blank texts on their own.
  bool in_snapshot_body(std::string_view words) const {
    return snapshot_.body.find(words) != std::string::npos;
  }

  void check_entry(const LexiconEntry& entry) {
    const std::string label = fmt::format("词条「{}」({})", entry.term, entry.id);
    if (blank(entry.id)) {
      add("{}：id 为空", label);
    } else if (!ids_.insert(entry.id).second) {
      // Only non-blank ids enter the set, so two entries with blank ids are each reported as empty
      // and not also as duplicates.
      add("{}：id 重复", label);
    }
    // Uniqueness is judged on the normalised form, so two spellings that normalise alike count as
    // one term even though their raw texts differ.
    const std::string term = normalize_match_string(entry.term);
    if (term.empty()) {
      add("{}：词规范化后为空", label);
    } else if (!terms_.insert(term).second) {
      add("{}：词重复（规范化后相同）", label);
    }
    if (blank(entry.basis)) add("{}：basis（依据条款）为空", label);
    // Depends on Severity being ordered from mild to severe; reordering its values would turn this
    // check round. Equal severities pass.
    if (entry.strict_severity && *entry.strict_severity < entry.severity) {
      add("{}：strict_severity 不得低于 severity", label);
    }
    check_entry_origin(label, entry);
    // References in the note are looked up whatever the origin, while those in the basis are
    // handled by origin in the call above.
    check_refs_found(label, "note", entry.note);
    // Such an entry is in use only in a strict context, so it has one severity and no second one
    // to switch to. The three tests are independent, and an entry can collect a message from each.
    if (entry.strict_only) {
      if (entry.origin != LexiconOrigin::StatuteCategory) {
        add("{}：strict_only 只能用于 statute_category（归纳近似词）", label);
      }
      if (entry.severity != Severity::High || entry.strict_severity) {
        add("{}：strict_only 词条的 severity 必须为 high，且不写 strict_severity", label);
      }
      if (entry.category != "efficacy") add("{}：strict_only 词条的类别必须是 efficacy", label);
    }
    if (std::ranges::find(k_category_words, std::string_view(entry.category)) == k_category_words.end()) {
      add("{}：类别「{}」不在白名单 {}", label, entry.category, category_whitelist());
    }
    const bool bad_suggestion = std::ranges::any_of(entry.suggestions, [](const std::string& s) {
      // Length is counted in scalar values, not bytes, so 50 Chinese characters pass although they
      // take 150 bytes in UTF-8. An entry without suggestions passes too.
      return blank(s) || count_scalar_values(s) > k_max_suggestion_chars;
    });
    if (bad_suggestion) add("{}：建议文字不能为空或超过 50 字", label);
  }

  void check_entry_origin(const std::string& label, const LexiconEntry& entry) {
    switch (entry.origin) {
      case LexiconOrigin::StatuteCategory:
        if (blank(entry.note)) add("{}：statute_category 必须带 note（说明归纳依据与常见误报）", label);
        // A category word is a generalisation and need not stand in the statute, so its basis has
        // to say so in these words, and the articles it cites need only exist.
        if (entry.basis.find("归纳近似词") == std::string::npos) {
          add("{}：statute_category 的 basis 必须点明「归纳近似词」", label);
        }
        if (extract_article_refs(entry.basis).empty()) add("{}：basis 没有可核对的“第N条”条号", label);
        check_refs_found(label, "basis", entry.basis);
        break;
      case LexiconOrigin::Custom:
        add("{}：内置词库不得放 custom 词条（自定义词走导入）", label);
        break;
      case LexiconOrigin::StatuteText:
        // The whole body is searched first: a word found nowhere gets this single message instead
        // of one for each cited article. The per-article check also reports cited articles that
        // are missing, so no separate reference lookup is made for this origin.
        if (!in_snapshot_body(entry.term)) {
          add("{}：statute_text 词没有在法条快照里逐字出现", label);
        } else {
          check_statute_words(label, entry.term, entry.basis);
        }
        break;
    }
  }

  void check_rule(const MustIncludeRule& rule) {
    const std::string label = fmt::format("规则 {}", rule.id);
    if (rule.kind != "must_include") add("{}：未知规则类型「{}」", label, rule.kind);
    if (blank(rule.id) || blank(rule.basis) || blank(rule.required_text)) {
      add("{}：id / basis / required_text 不能为空", label);
    }
    // The list must have at least one item and no blank one; the emptiness test is needed because
    // any_of is false for an empty list.
    if (rule.applies_when_category_contains.empty() ||
        std::ranges::any_of(rule.applies_when_category_contains, blank)) {
      add("{}：适用品类条件不能为空", label);
    }
    if (rule.origin == LexiconOrigin::StatuteText) {
      if (!in_snapshot_body(rule.required_text)) {
        add("{}：required_text 没有在法条快照里逐字出现", label);
      } else {
        check_statute_words(label, rule.required_text, rule.basis);
      }
    }
    // The set already holds the entry ids, so a rule reusing an entry's id is caught here.
    if (!ids_.insert(rule.id).second) add("{}：id 与其它词条 / 规则重复", label);
    check_refs_found(label, "note", rule.note);
  }

  // Each item of `longer` must extend (normalised) a shorter non-empty item of `base`.
  void check_extends(const std::vector<std::string>& longer, const std::vector<std::string>& base,
                     fmt::format_string<const std::string&, const std::string&> message,
                     const std::string& label) {
    // With the base item "ab", "abc" passes, while "ab" fails for not being longer and "xab" for
    // starting differently. Empty base forms are passed over, since an empty prefix would accept
    // anything. An empty base list therefore makes each longer item fail.
    std::vector<std::u32string> base_forms;
    for (const std::string& item : base) base_forms.push_back(normalized_chars(item));
    for (const std::string& item : longer) {
      const std::u32string form = normalized_chars(item);
      const bool extends = std::ranges::any_of(base_forms, [&](const std::u32string& b) {
        return !b.empty() && b.size() < form.size() && form.starts_with(b);
      });
      if (!extends) messages_.push_back(fmt::format(message, label, item));
    }
  }

  void check_boundary_rule(const BoundaryRule& rule) {
    const std::string label = fmt::format("边界规则 {}", rule.id);
    if (blank(rule.id) || blank(rule.term) || blank(rule.basis)) {
      add("{}：id / term / basis 不能为空", label);
    }
    if (rule.next_any.empty() && rule.prev_any.empty()) add("{}：next_any 与 prev_any 不能同时为空", label);
    // Covers the five word lists of a boundary rule with one message; a list added to the rule has
    // to be added here to be checked.
    const bool blank_item = std::ranges::any_of(
        std::initializer_list<const std::vector<std::string>*>{
            &rule.next_any, &rule.prev_any, &rule.except_next_any, &rule.prev_only_if_next_any,
            &rule.prev_only_except_next_any},
        [](const std::vector<std::string>* list) { return std::ranges::any_of(*list, blank); });
    if (blank_item) add("{}：排除词不能为空", label);
    // Boundary rules have their own id set, so sharing an id with an entry or a must-include rule
    // is not reported.
    if (!boundary_ids_.insert(rule.id).second) add("{}：id 重复", label);
    check_refs_found(label, "basis", rule.basis);
    check_refs_found(label, "note", rule.note);
    check_extends(rule.except_next_any, rule.next_any,
                  "{}：except_next_any「{}」必须以某个 next_any 开头且比它长", label);
    if (!rule.prev_only_if_next_any.empty() && rule.prev_any.empty()) {
      add("{}：prev_only_if_next_any 只约束按 prev_any 的排除，没有 prev_any 时用不上", label);
    }
    check_extends(rule.prev_only_except_next_any, rule.prev_only_if_next_any,
                  "{}：prev_only_except_next_any「{}」必须以某个 prev_only_if_next_any 开头且比它长",
                  label);
    if (rule.covered_by) check_covered_by(label, rule, *rule.covered_by);
  }

  void check_covered_by(const std::string& label, const BoundaryRule& rule, const std::string& covered_id) {
    // The remaining tests compare against the covered entry's term and flags, so an unknown id
    // ends the check here.
    const auto covered = std::ranges::find(doc_.entries, covered_id, &LexiconEntry::id);
    if (covered == doc_.entries.end()) {
      add("{}：covered_by 指向的词条 {} 不存在", label, covered_id);
      return;
    }
    const std::u32string term = normalized_chars(rule.term);
    const std::u32string entry_term = normalized_chars(covered->term);
    // Each neighbour joined to the term must rebuild the covered entry exactly. For the term "ab"
    // and the entry "abc", a next_any of "c" passes, but adding "d" fails because "abd" is another
    // word. An empty list passes, and the case of both lists being empty is reported by the
    // caller.
    const bool next_exact = std::ranges::all_of(rule.next_any, [&](const std::string& n) {
      return term + normalized_chars(n) == entry_term;
    });
    const bool prev_exact = std::ranges::all_of(rule.prev_any, [&](const std::string& p) {
      return normalized_chars(p) + term == entry_term;
    });
    if (!next_exact || !prev_exact) {
      add("{}：covered_by 要求「{}」+ 后接（或前接 +「{}」）正好等于词条 {} 的「{}」", label, rule.term,
          rule.term, covered->id, covered->term);
    }
    if (!rule.except_next_any.empty()) add("{}：去重规则（covered_by）不写 except_next_any", label);
    if (!rule.prev_only_if_next_any.empty()) add("{}：去重规则（covered_by）不写 prev_only_if_next_any", label);
    if (!rule.prev_only_except_next_any.empty()) {
      add("{}：去重规则（covered_by）不写 prev_only_except_next_any", label);
    }
    // If the term is also checked in everyday text but the covered entry works only in a strict
    // context, yielding to that entry would leave everyday text without either hit. A term found
    // only in strict_only entries does not have this problem.
    const bool everyday_entry_has_term = std::ranges::any_of(doc_.entries, [&](const LexiconEntry& e) {
      return !e.strict_only && normalized_chars(e.term) == term;
    });
    if (covered->strict_only && everyday_entry_has_term) {
      add("{}：covered_by 的词条 {} 只在严格语境启用，不能用来给平时也检的词去重", label, covered->id);
    }
  }

  // Held by reference, so both must outlive the checker; check_lexicon creates and runs it within
  // one expression.
  const LexiconDoc& doc_;
  const StatuteSnapshot& snapshot_;
  std::vector<std::string> messages_;
  std::set<std::string> ids_;            // entry ids, then rule ids
  std::set<std::string> terms_;          // normalised entry terms
  std::set<std::string> boundary_ids_;
};

}  // namespace

std::vector<std::string> check_lexicon(const LexiconDoc& doc, const StatuteSnapshot& snapshot) {
  return Checker(doc, snapshot).run();
}

}  // namespace quarnelle::compliance
