/*
 * Checks the compliance text scan: which terms of a lexicon it finds, which candidates boundary
 * rules suppress, and how a found range is cut into an excerpt. Tables of short texts pin single
 * rules, with hits written as entry ids and character ranges so that a failure can be read
 * directly. Two larger tests compare the scan with a slow reference that searches a normalised
 * copy of the same text, once over random texts and once over systematic placements. A matcher is
 * compiled from entries and rules first, then scanned with, and its hits are resolved against that
 * same matcher. The built-in matcher is shared between tests and read only.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/compliance/hit_context.h"
#include "services/compliance/lexicon.h"
#include "services/compliance/matcher.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"

namespace quarnelle::compliance {
namespace {

// "entry_id[start,end)" per hit, in the matcher's order.
std::vector<std::string> describe_hits(const Matcher& matcher, const ScanHits& scan) {
  std::vector<std::string> out;
  for (const RawHit& hit : scan.hits) {
    // Hits carry an index into the matcher's entries, not an id, so a scan must be described with
    // the matcher that produced it. The range is half open and counted in characters: the
    // three-byte ideographs of "最好" give [0,2).
    out.push_back(fmt::format("{}[{},{})", matcher.entries()[hit.entry_index].id, hit.start, hit.end));
  }
  return out;
}

// "rule_id:entry_id[start,end)" per suppressed candidate, in scan order.
std::vector<std::string> describe_suppressed(const Matcher& matcher, const ScanHits& scan) {
  std::vector<std::string> out;
  for (const SuppressedHit& s : scan.suppressed) {
    out.push_back(fmt::format("{}:{}[{},{})", s.rule_id, matcher.entries()[s.entry_index].id, s.start, s.end));
  }
  return out;
}

// Sets only the id and the term; whatever else an entry holds keeps its default.
MatchEntry entry(std::string id, std::string term) {
  MatchEntry e;
  e.id = std::move(id);
  e.term = std::move(term);
  return e;
}

const LexiconDoc& builtin() {
  auto doc = get_builtin_lexicon();
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text);
  // The first dereference opens the result and the second follows the pointer in it, so the
  // returned reference relies on the lexicon being owned outside this function.
  return **doc;
}

// Every built-in entry (strict-only ones too) with the built-in boundary rules.
const Matcher& builtin_matcher() {
  // Compiled on the first call and kept for the whole run, so every later scan case reuses one
  // matcher.
  static const Matcher matcher = compile_matcher(builtin().entries, builtin().boundary_rules);
  return matcher;
}

struct ScanCase {
  const char* text;
  std::vector<std::string> hits;
  std::vector<std::string> suppressed;
};

TEST(ScanTextHits, AppliesTheBuiltInBoundaryRules) {
  // Most texts come in near pairs that differ in one neighbour. "第一步" is suppressed while "第一步行街"
  // is a hit, and "0.100%" is suppressed while "No.100%" is a hit, so a dot alone is not enough.
  // Offsets count characters of the text as written: in "第 一\n步" the dropped space lies inside the
  // range, which makes it [0,3). "治愈率" fills both lists, because the shorter term is suppressed
  // where the longer one is a hit.
  const std::vector<ScanCase> cases = {
      {"第一步", {}, {"b.ordinal.di_yi:cat.a9.3.di_yi[0,2)"}},
      {"第 一\n步", {}, {"b.ordinal.di_yi:cat.a9.3.di_yi[0,3)"}},
      {"第一步行街", {"cat.a9.3.di_yi[0,2)"}, {}},
      {"第一名", {"cat.a9.3.di_yi[0,2)"}, {}},
      {"第一手资料", {}, {"b.ordinal.di_yi:cat.a9.3.di_yi[0,2)"}},
      {"电影特效", {}, {"b.vfx.te_xiao_prev_media:cat.a28.te_xiao[2,4)"}},
      {"电影特效太震撼", {}, {"b.vfx.te_xiao_prev_media:cat.a28.te_xiao[2,4)"}},
      {"电影特效祛痘", {"cat.a28.te_xiao[2,4)"}, {}},
      {"做个特效...", {"cat.a28.te_xiao[2,4)"}, {}},
      {"做个特效。", {}, {"b.vfx.te_xiao_prev_verb:cat.a28.te_xiao[2,4)"}},
      {"特效镜头", {}, {"b.vfx.te_xiao:cat.a28.te_xiao[0,2)"}},
      {"特效药", {"cat.a28.te_xiao[0,2)"}, {}},
      {"1100%", {}, {"b.digits.percent_100:cat.a28.percent_100[1,5)"}},
      {"0.100%", {}, {"b.digits.percent_100:cat.a28.percent_100[2,6)"}},
      {"１１００％", {}, {"b.digits.percent_100:cat.a28.percent_100[1,5)"}},
      {"No.100%", {"cat.a28.percent_100[3,7)"}, {}},
      {"治愈系", {}, {"b.genre.zhi_yu_xi:cat.a16.2.zhi_yu[0,2)"}},
      {"治愈系统", {"cat.a16.2.zhi_yu[0,2)"}, {}},
      {"治愈率", {"st.a16.2.cure_rate[0,3)"}, {"b.dedupe.zhi_yu_lv:cat.a16.2.zhi_yu[0,2)"}},
      {"最　好", {"cat.a9.3.zui_hao[0,3)"}, {}},
      {"最\u200B好", {"cat.a9.3.zui_hao[0,3)"}, {}},
      {"最好最好", {"cat.a9.3.zui_hao[0,2)", "cat.a9.3.zui_hao[2,4)"}, {}},
      {"😀最佳", {"st.a9.3.best[1,3)"}, {}},
      {" \t\u200B\u3000\n\x01", {}, {}},
      {"", {}, {}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ScanHits scan = scan_text_hits(builtin_matcher(), c.text);
    EXPECT_EQ(describe_hits(builtin_matcher(), scan), c.hits);
    // Checking this list too tells a candidate that a rule suppressed from one the scan never saw;
    // both would leave the hits empty.
    EXPECT_EQ(describe_suppressed(builtin_matcher(), scan), c.suppressed);
  }
}

// Each case brings its own small lexicon, so it does not depend on the built-in entries. Only the
// hits are compared here.
struct OwnListCase {
  const char* name;
  std::vector<MatchEntry> entries;
  std::vector<BoundaryRule> rules;
  const char* text;
  std::vector<std::string> hits;
};

TEST(ScanTextHits, FollowsTheOwnershipOverlapAndOrderRules) {
  BoundaryRule after_b;
  // With no condition on what follows, this rule fires wherever "b" stands directly before the
  // term. In "baaa" it suppresses [1,3), and the scan must still find [2,4), whose neighbour is
  // "a".
  after_b.id = "r.after_b", after_b.term = "aa", after_b.prev_any = {"b"};
  BoundaryRule blank_items;
  // Both items normalise to nothing. If an empty item were kept, it would count as a prefix of
  // whatever follows and suppress every "aa".
  blank_items.id = "r.blank", blank_items.term = "aa", blank_items.next_any = {"\u200B", " "};
  // Entries with the same normalised term share one pattern, and the first in the list owns it, so
  // "xAbC" reports e.lower alone. An entry's own hits do not overlap: "aaa" gives [0,2) and not
  // [1,3). Hits of different entries may overlap, and at the same start the longer one comes
  // first.
  const std::vector<OwnListCase> cases = {
      {"full width matches half width", {entry("e.abc", "abc")}, {}, "ＡＢＣ", {"e.abc[0,3)"}},
      {"first entry owns a normalised term",
       {entry("e.lower", "abc"), entry("e.upper", "ABC"), entry("e.wide", "ａｂｃ")},
       {},
       "xAbC",
       {"e.lower[1,4)"}},
      {"term of zero-width characters never matches", {entry("e.zw", "\u200B\u200B")}, {}, "a\u200B\u200Bb", {}},
      {"self-overlapping term found once", {entry("e.aa", "aa")}, {}, "aaa", {"e.aa[0,2)"}},
      {"different terms overlap and nest, longer first",
       {entry("e.zui", "最"), entry("e.zuihao", "最好"), entry("e.hao", "好")},
       {},
       "最好",
       {"e.zuihao[0,2)", "e.zui[0,1)", "e.hao[1,2)"}},
      {"suppressed candidate does not block a later overlapping hit",
       {entry("e.aa", "aa")},
       {after_b},
       "baaa",
       {"e.aa[2,4)"}},
      {"rule items that normalise to nothing are left out", {entry("e.aa", "aa")}, {blank_items}, "aa b", {"e.aa[0,2)"}},
      {"no entries", {}, {}, "anything", {}},
  };
  for (const OwnListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Matcher matcher = compile_matcher(c.entries, c.rules);
    EXPECT_EQ(describe_hits(matcher, scan_text_hits(matcher, c.text)), c.hits);
  }
}

TEST(ScanTextHits, CustomSingleCharacterTermMeetsTheTimeWordRule) {
  // A copy, because the built-in document is shared by the other tests. The custom entry goes
  // last, so the built-in entries keep their indices and their claim to a shared term.
  std::vector<MatchEntry> entries = builtin().entries;
  entries.push_back(entry("custom.1", "最"));
  const Matcher matcher = compile_matcher(entries, builtin().boundary_rules);
  const ScanHits recent = scan_text_hits(matcher, "最近");
  EXPECT_TRUE(recent.hits.empty());
  EXPECT_EQ(describe_suppressed(matcher, recent), std::vector<std::string>{"b.time.zui:custom.1[0,1)"});
  // The time-word rule does not fire before "好", so the single character is a hit as well, listed
  // after the longer term that starts at the same place.
  EXPECT_EQ(describe_hits(matcher, scan_text_hits(matcher, "最好")),
            (std::vector<std::string>{"cat.a9.3.zui_hao[0,2)", "custom.1[0,1)"}));
}

// Edges of reading the text in place: characters of one to four bytes before
// a term, broken UTF-8 (each maximal broken sequence and each stray
// continuation byte is one character), terms at the very start and end of a
// text and across the scan's sixteen-byte steps, and a character whose
// normal form is two characters.
TEST(ScanTextHits, PositionsAcrossBytesOfEveryLength) {
  std::vector<MatchEntry> entries = builtin().entries;
  entries.push_back(entry("custom.dotted", "İ"));
  const Matcher matcher = compile_matcher(entries, builtin().boundary_rules);
  // Twelve characters of three bytes each, 36 bytes in all. The substr calls below count bytes, so
  // their lengths must be multiples of three: 33 bytes leave eleven characters and 30 leave ten.
  // After those ten, "电影" takes characters 10 and 11, which puts "特效" at [12,14).
  const std::string twelve_ideographs = "的一是在不了有和人这中大";
  struct TextCase {
    std::string text;
    std::vector<std::string> hits;
    std::vector<std::string> suppressed;
  };
  // Broken bytes shift positions by the characters they count as. The cut-off E4 BD is one, so the
  // term starts at 1; E0 80 AF and ED A0 80 can begin no valid character, so each byte counts and
  // the term starts at 3. A broken byte is not dropped, so "最\xff好" has no hit. "İ" becomes two
  // normalised characters but still covers one source character, [1,2), while "i" followed by
  // U+0307 does not match it.
  const std::vector<TextCase> cases = {
      {"最好", {"cat.a9.3.zui_hao[0,2)"}, {}},
      {"x最好", {"cat.a9.3.zui_hao[1,3)"}, {}},
      {"é最好", {"cat.a9.3.zui_hao[1,3)"}, {}},
      {"😀😀最好😀", {"cat.a9.3.zui_hao[2,4)"}, {}},
      {"\xff最好", {"cat.a9.3.zui_hao[1,3)"}, {}},
      {"\x80\x80\x80最好", {"cat.a9.3.zui_hao[3,5)"}, {}},
      {"\xE4\xBD最好", {"cat.a9.3.zui_hao[1,3)"}, {}},
      {"\xE0\x80\xAF最好", {"cat.a9.3.zui_hao[3,5)"}, {}},
      {"\xED\xA0\x80最好", {"cat.a9.3.zui_hao[3,5)"}, {}},
      {"最\xff好", {}, {}},
      {"最好\xE6\x9C", {"cat.a9.3.zui_hao[0,2)"}, {}},
      {"aİb", {"custom.dotted[1,2)"}, {}},
      {"i\u0307", {}, {}},
      {"顶级", {"cat.a9.3.ding_ji[0,2)"}, {}},
      {"第一", {"cat.a9.3.di_yi[0,2)"}, {}},
      {twelve_ideographs + "最好", {"cat.a9.3.zui_hao[12,14)"}, {}},
      {twelve_ideographs.substr(0, 33) + "最好最好", {"cat.a9.3.zui_hao[11,13)", "cat.a9.3.zui_hao[13,15)"}, {}},
      {twelve_ideographs.substr(0, 30) + "电影特效", {}, {"b.vfx.te_xiao_prev_media:cat.a28.te_xiao[12,14)"}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ScanHits scan = scan_text_hits(matcher, c.text);
    EXPECT_EQ(describe_hits(matcher, scan), c.hits);
    EXPECT_EQ(describe_suppressed(matcher, scan), c.suppressed);
  }
}

// The scan as its contract states it, over a whole normalised copy of the
// text: from each normalised character in turn, every pattern that begins
// there (shortest first), unless an earlier hit of that pattern still covers
// the character; boundary rules see all the normalised text on either side.
ScanHits scan_over_normalised_copy(const Matcher& matcher, std::string_view text) {
  // An empty item list gives false, so a rule that lists nothing for one side cannot fire from
  // that side.
  auto starts_with_any = [](std::u32string_view s, const std::vector<std::u32string>& items) {
    return std::ranges::any_of(items, [&](const std::u32string& item) { return s.starts_with(item); });
  };
  auto ends_with_any = [](std::u32string_view s, const std::vector<std::u32string>& items) {
    return std::ranges::any_of(items, [&](const std::u32string& item) { return s.ends_with(item); });
  };
  const NormalizedText normalized = normalize_match_text(text);
  // A view into the normalised text above, which must stay alive until the scan is done.
  const std::u32string_view chars = normalized.chars;
  ScanHits out;
  // One end per pattern, in normalised positions rather than source positions. Zero means no hit
  // yet, since no index is below it.
  std::vector<std::size_t> last_end(matcher.patterns().size(), 0);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    for (std::size_t length = 1; length <= matcher.longest() && i + length <= chars.size(); ++length) {
      // The first match is enough because patterns are distinct.
      const auto pattern = std::ranges::find_if(matcher.patterns(), [&](const Pattern& p) {
        return p.chars == chars.substr(i, length);
      });
      if (pattern == matcher.patterns().end()) continue;
      const auto index = static_cast<std::size_t>(pattern - matcher.patterns().begin());
      // After a hit at 0 in "aaa" the stored end is 2, so the candidate at 1 is skipped. This
      // comes before the rules, so a covered candidate is not reported as suppressed either.
      if (i < last_end[index]) continue;
      const std::size_t start = normalized.source_start[i];
      const std::size_t end = normalized.source_start[i + length - 1] + 1;
      // Both sides are normalised, so dropped characters cannot hide a neighbour: in "第 一\n步" the
      // rule still sees "步" right after the term.
      const std::u32string_view before = chars.substr(0, i);
      const std::u32string_view after = chars.substr(i + length);
      const CompiledRule* suppressing = nullptr;
      if (auto rules = matcher.rules_by_term().find(pattern->chars); rules != matcher.rules_by_term().end()) {
        for (const CompiledRule& rule : rules->second) {
          const bool next = starts_with_any(after, rule.next_any) && !starts_with_any(after, rule.except_next_any);
          // What stands before the term counts if the rule sets no condition on what follows, if
          // the text ends here, or if the condition holds without its exception. "电影特效" ends with
          // the term and is suppressed; before "太" it is suppressed too, but before "祛痘" the
          // condition fails and the hit stays.
          const bool prev_applies = rule.prev_only_if_next_any.empty() || after.empty() ||
                                    (starts_with_any(after, rule.prev_only_if_next_any) &&
                                     !starts_with_any(after, rule.prev_only_except_next_any));
          if (next || (prev_applies && ends_with_any(before, rule.prev_any))) {
            // The first rule that fires gives its id to the suppressed candidate, so the order of
            // a term's rules shows in the result.
            suppressing = &rule;
            break;
          }
        }
      }
      if (suppressing) {
        // The stored end stays as it was, so a suppressed candidate does not block an overlapping
        // one further on.
        out.suppressed.push_back(SuppressedHit{suppressing->rule_id, pattern->entry_index, start, end});
        continue;
      }
      last_end[index] = i + length;
      out.hits.push_back(RawHit{pattern->entry_index, start, end});
    }
  }
  // Shorter patterns are found first, so the hits have to be reordered to put the longer one
  // first. The entry index settles equal ranges, which can occur when one source character
  // normalises to two. The suppressed list stays in scan order.
  std::ranges::sort(out.hits, [](const RawHit& a, const RawHit& b) {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end > b.end;
    return a.entry_index < b.entry_index;
  });
  return out;
}

// Random texts of terms, the words the boundary rules look for, filler of
// every byte length, characters the normaliser drops or folds, and broken
// UTF-8: the scan over the text as written finds what the plain scan over a
// normalised copy finds.
TEST(ScanTextHits, AgreesWithAScanOverANormalisedCopy) {
  std::vector<MatchEntry> entries = builtin().entries;
  // These add a term that is the beginning of built-in ones, a term whose first character
  // normalises to two, and one that begins with an accented letter.
  entries.push_back(entry("custom.zui", "最"));
  entries.push_back(entry("custom.dotted", "İx"));
  entries.push_back(entry("custom.latin", "ÀB"));
  const Matcher matcher = compile_matcher(entries, builtin().boundary_rules);
  // Pieces are joined as bytes, so neighbours can change each other: E4 BD followed by 80 becomes
  // one valid character. Whole terms, parts of terms and rule words are mixed in so that hits and
  // suppressions come up often.
  const std::vector<std::string> pieces = {
      "最好", "第一", "特效", "100%", "１００％", "治愈", "国家级", "无副作用", "百分百", "预防疾病", "步", "名", "电影", "游戏",
      "系", "率", "近", "加个", "太", "。", "，", "..", "。。", "教程", "手资料", "行业", "1", "0.", "的", "是", "大",
      "在", "人", "a", "B", "z", " ", "\u3000", "\u200B", "\u0301", "\n", "\r\n", "İ", "x", "À", "ÀB", "é", "😀",
      "\xff", "\x80", "\xE4\xBD", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x9F\x98",
  };
  // The seed is fixed, and the standard defines this generator's output, so every run tests the
  // same texts. Taking remainders avoids the library distributions, whose results may differ
  // between implementations.
  std::mt19937 random(20261218);
  int differences = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // From 0 to 59 pieces, so empty texts occur too.
    const int count = static_cast<int>(random() % 60);
    for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
    const ScanHits scanned = scan_text_hits(matcher, text);
    const ScanHits expected = scan_over_normalised_copy(matcher, text);
    // The counter rises only on a mismatch. The first three are printed in full and the rest only
    // counted, which the check after the loop reports.
    if ((scanned.hits != expected.hits || scanned.suppressed != expected.suppressed) && ++differences <= 3) {
      ADD_FAILURE() << "text: " << text << "\nscan: " << fmt::format("{}", describe_hits(matcher, scanned))
                    << " / " << fmt::format("{}", describe_suppressed(matcher, scanned))
                    << "\nplain: " << fmt::format("{}", describe_hits(matcher, expected)) << " / "
                    << fmt::format("{}", describe_suppressed(matcher, expected));
    }
  }
  EXPECT_EQ(differences, 0);
}

// Built-in entries and fifty two-ideograph terms with fifty first
// characters: too many for the scan's sieve, so the scan looks every
// character up in its table instead.
std::vector<MatchEntry> entries_with_many_first_characters() {
  // UTF-32, so that substr below counts ideographs and not bytes.
  static const std::u32string ideographs =
      U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多"
      U"定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性应开它合还因由其些";
  std::vector<MatchEntry> entries = builtin().entries;
  for (std::size_t k = 0; k < 50; ++k) {
    // Pairs do not share positions: k = 0 takes "的一", k = 1 takes "是在", and k = 49 takes
    // characters 98 and 99. Each pair is encoded back to UTF-8 for the entry.
    entries.push_back(entry(fmt::format("custom.pair{}", k), encode_utf8(ideographs.substr(2 * k, 2))));
  }
  return entries;
}

// The scan reads the text 64 bytes at a time and, where a term may begin,
// looks closer character by character. Every term, at every place of those
// stretches (at their edges too, and split by them), behind and before filler
// of every byte length, dropped characters and broken UTF-8: the scan finds
// what the plain scan over a normalised copy finds. Run with a matcher whose
// first characters the sieve takes and with one whose it does not.
TEST(ScanTextHits, FindsTermsAtEveryPlaceOfTheScansStretches) {
  std::vector<MatchEntry> few = builtin().entries;
  few.push_back(entry("custom.latin", "ÀB"));
  few.push_back(entry("custom.abc", "abc"));
  const Matcher sieved = compile_matcher(few, builtin().boundary_rules);
  const Matcher looked_up = compile_matcher(entries_with_many_first_characters(), builtin().boundary_rules);
  // Whether the sieve can be used depends on the instructions the machine offers, so the expected
  // value is asked for rather than fixed. The other matcher must go without it on every machine,
  // which keeps the table lookup tested everywhere.
  EXPECT_EQ(sieved.start_sieve().usable(),
            detail::StartSieve::best_instructions() != detail::StartSieve::Instructions::none);
  EXPECT_FALSE(looked_up.start_sieve().usable());

  // "是在" is one of the fifty pairs. "的是" only starts like one, so the lookup must look closer
  // there and then reject it.
  const std::vector<std::string> terms = {
      "最好", "最​好", "最　好", "第一步", "第一名", "电影特效", "做个特效。", "１００％", "1100%", "ＡＢＣ",
      "ÀB", "最佳ÿ", "à¯最好", "í 第一", "的是", "是在",
  };
  const std::vector<std::string> fillers = {"a", "的", "é", "😀", "​", "，", "ÿ", "ä½"};
  int differences = 0;
  for (const Matcher* matcher : {&sieved, &looked_up}) {
    for (const std::string& filler : fillers) {
      for (const std::string& term : terms) {
        // Up to 70 bytes of filler move the term past the first 64-byte edge. One-byte filler
        // tries every start from 0 to 70; "的" tries every third, up to 69.
        for (std::size_t before = 0; before * filler.size() <= 70; ++before) {
          std::string text;
          for (std::size_t k = 0; k < before; ++k) text += filler;
          text += term;
          // Filler behind the term keeps its last byte from being the last of the text.
          for (std::size_t k = 0; k < 3; ++k) text += filler;
          const ScanHits scanned = scan_text_hits(*matcher, text);
          const ScanHits expected = scan_over_normalised_copy(*matcher, text);
          if ((scanned.hits != expected.hits || scanned.suppressed != expected.suppressed) && ++differences <= 3) {
            ADD_FAILURE() << "text: " << text << "\nscan: " << fmt::format("{}", describe_hits(*matcher, scanned))
                          << " / " << fmt::format("{}", describe_suppressed(*matcher, scanned))
                          << "\nplain: " << fmt::format("{}", describe_hits(*matcher, expected)) << " / "
                          << fmt::format("{}", describe_suppressed(*matcher, expected));
          }
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(CompileMatcher, KeepsDistinctPatternsTheLongestLengthAndRulesByTerm) {
  const Matcher& matcher = builtin_matcher();
  EXPECT_EQ(matcher.entries().size(), builtin().entries.size());
  // Equal counts mean that no two built-in entries share a normalised term and that none
  // normalises to nothing.
  EXPECT_EQ(matcher.patterns().size(), builtin().entries.size());
  EXPECT_EQ(matcher.longest(), 4u);
  ASSERT_EQ(matcher.rules_by_term().count(U"特效"), 1u);
  const auto& te_xiao_rules = matcher.rules_by_term().at(U"特效");
  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(te_xiao_rules.size(), 3u);
  // The position matters as well as the presence, because the first rule that fires is the one
  // reported.
  EXPECT_EQ(te_xiao_rules[1].rule_id, "b.vfx.te_xiao_prev_media");
  // Full-width items are compared in their normalised form.
  EXPECT_EQ(te_xiao_rules[2].prev_only_except_next_any, (std::vector<std::u32string>{U"..", U"。。"}));
}

TEST(HitContext, CountsUtf16UnitsAndClampsTheExcerpt) {
  const std::string text = "😀😀最佳";
  const TextIndex index = index_utf16_offsets(text);
  // One offset per character plus the total at the end. Each emoji takes two UTF-16 units and each
  // ideograph one, so the steps are 2, 2, 1, 1.
  EXPECT_EQ(index.utf16_prefix, (std::vector<std::size_t>{0, 2, 4, 5, 6}));
  const ScanHits scan = scan_text_hits(builtin_matcher(), text);
  ASSERT_EQ(scan.hits.size(), 1u);
  // The last argument limits the characters taken on each side. Only two stand before the hit, so
  // both are returned.
  const HitContext hit = cut_hit_context(index, scan.hits[0].start, scan.hits[0].end, 18);
  EXPECT_EQ(hit.matched, "最佳");
  EXPECT_EQ(hit.before, "😀😀");
  EXPECT_EQ(hit.after, "");
  EXPECT_EQ(std::tie(hit.start, hit.end, hit.utf16_start, hit.utf16_end),
            std::make_tuple(std::size_t{2}, std::size_t{4}, std::size_t{4}, std::size_t{6}));

  // The text has four characters, so an end of 99 is cut to 4, and the UTF-16 end follows it to 6.
  const HitContext beyond = cut_hit_context(index, 3, 99, 18);
  EXPECT_EQ(std::tie(beyond.start, beyond.end, beyond.utf16_end),
            std::make_tuple(std::size_t{3}, std::size_t{4}, std::size_t{6}));
  // A start beyond the text is cut to its length as well, which leaves an empty range at 4 instead
  // of a failure.
  const HitContext past_end = cut_hit_context(index, 7, 9, 18);
  EXPECT_EQ(std::tie(past_end.start, past_end.end), std::make_tuple(std::size_t{4}, std::size_t{4}));
  EXPECT_EQ(past_end.matched, "");
}

TEST(HitContext, KeepsDroppedCharactersInsideAndCutsEighteenAround) {
  // Twenty characters on each side exceed the limit of eighteen, so both sides must be cut.
  const std::string text = std::string(20, 'x') + "最 好" + std::string(20, 'y');
  const ScanHits scan = scan_text_hits(builtin_matcher(), text);
  ASSERT_EQ(describe_hits(builtin_matcher(), scan), std::vector<std::string>{"cat.a9.3.zui_hao[20,23)"});
  const HitContext hit = cut_hit_context(index_utf16_offsets(text), scan.hits[0].start, scan.hits[0].end, 18);
  // The excerpt is taken from the text as written, so the space that matching ignored is still
  // there.
  EXPECT_EQ(hit.matched, "最 好");
  EXPECT_EQ(hit.before, std::string(18, 'x'));
  EXPECT_EQ(hit.after, std::string(18, 'y'));
}

}  // namespace
}  // namespace quarnelle::compliance
