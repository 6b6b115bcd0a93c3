// Extraction of claims from one text, in one walk over its characters.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "services/text_rules/text_chars.h"
#include "services/fact_check/fact_claims.h"
#include "shared/ascii.h"

namespace quarnelle::fact_check {
namespace {

// Compared with the lower-cased run from latin_word, so entries must be lower case, and a
// hyphenated term needs its hyphens, as "wi-fi" beside "wifi". An entry drops only the exact word:
// "usb" is left out, "usb3" still becomes a claim.
constexpr std::string_view k_latin_skip_words[] = {
    "ok",     "app", "vip", "diy", "ai",  "usb", "led", "lcd",  "oled", "wifi", "wi-fi", "nfc", "gps", "pk",  "vs",
    "logo",   "tv",  "pc",  "mp3", "mp4", "hd",  "bgm", "vlog", "ip",   "id",   "ui",    "up",  "dj",  "cpu", "gpu",
    "type-c", "pdf", "no",  "top", "new", "hot", "ml",  "mg",   "kg",   "g",    "mm",    "cm",  "km",  "m",   "l",
    "s",      "min", "h",   "mah", "w",   "kw",  "v",   "hz",   "mb",   "gb",   "tb",    "cm",  "ms"};
// Pins the entry count, so adding or removing a word fails to compile until the number here is
// changed too.
static_assert(std::size(k_latin_skip_words) == 58);

// Compared with the whole lower-cased token from the first digit on, before units are tried. "5G"
// is therefore skipped, while the token "1.5g" matches nothing here and goes on to the unit
// lookup.
constexpr std::string_view k_tech_tokens[] = {"2d", "3d", "4d", "2k", "4k", "8k", "4g", "5g", "720p", "1080p"};

constexpr std::u32string_view k_claim_words[] = {U"检测",     U"认证",     U"专利", U"数据显示", U"数据表明",
                                                 U"调查",     U"第三方",   U"实验", U"临床",     U"研究表明",
                                                 U"研究显示", U"权威机构", U"质检", U"获奖",     U"荣获"};

// Each character is one measure word, looked up singly with contains(), so a measure word of two
// characters cannot be added here.
constexpr std::u32string_view k_measure_words =
    U"个种款件只位名项步招句条次遍下层档色瓶盒袋片颗粒支双套台人家单杯包罐桶份滴勺口轮局集期章节楼";
// Together with a whole number up to 10 these give no claim in claim mode: "3个" is dropped, "12个"
// and "3瓶" are kept.
constexpr std::u32string_view k_small_count_words = U"个步招句条遍下次集期款色档层";
constexpr std::u32string_view k_date_time_words = U"月日号点时分";
// Both half-width and full-width marks are listed because normalize_fact_char leaves the
// full-width colon and bracket as they are.
constexpr std::u32string_view k_line_number_marks = U").:、：）";
constexpr std::u32string_view k_range_separators[] = {U"-", U"~", U"到", U"至"};

// Compared by range because the characters are char32_t: the C library's isalpha is undefined for
// values outside unsigned char.
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// The units 十, 百, 千, 万 and 亿 are not digits and give nullopt; parse_chinese_numeral relies on that
// to tell the two apart.
std::optional<int> chinese_digit(char32_t c) {
  switch (c) {
    case U'零':
    case U'〇': return 0;
    case U'一': return 1;
    case U'二':
    case U'两': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return std::nullopt;
  }
}

bool is_chinese_numeral(char32_t c) { return chinese_digit(c) || contains(U"十百千万亿", c); }

bool is_whole(double v) { return std::floor(v) == v; }
bool is_year_value(double v) { return is_whole(v) && v >= 1900 && v <= 2100; }

// The cast to char keeps the text intact only for ASCII. Callers pass runs made of letters,
// digits, hyphens and number punctuation.
std::string lower_ascii_text(const std::u32string& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    char32_t c = chars[k];
    out.push_back(static_cast<char>(ascii_lower(c)));
  }
  return out;
}

FactClaim number_claim(std::string_view label, double raw, double multiplier, FactUnit unit, std::size_t start,
                       std::size_t end) {
  FactClaim claim;
  claim.kind = FactClaim::Kind::Number;
  claim.unit_label = std::string(label);
  claim.raw_value = raw;
  claim.base_value = raw * multiplier;
  claim.unit = unit;
  claim.start = start;
  claim.end = end;
  return claim;
}

FactClaim word_claim(FactClaim::Kind kind, std::string word, std::size_t start, std::size_t end) {
  FactClaim claim;
  claim.kind = kind;
  claim.word = std::move(word);
  claim.start = start;
  claim.end = end;
  return claim;
}

// "#5", "第3", "No.3", "NO 3", "no. 3".
bool follows_number_sign(const std::u32string& chars, std::size_t i) {
  // Walks back over blanks, then over one full stop, so "No. 3" ends on the "o". The letter before
  // the "n" is checked as well, otherwise "casino 3" would count as a number sign.
  std::size_t q = i;
  while (q > 0 && (chars[q - 1] == U' ' || chars[q - 1] == U'\t')) --q;
  if (q == 0) return false;
  if (chars[q - 1] == U'#' || chars[q - 1] == U'第') return true;
  if (chars[q - 1] == U'.') --q;
  if (q < 2) return false;
  if (ascii_lower(chars[q - 2]) != U'n' || ascii_lower(chars[q - 1]) != U'o') return false;
  return q == 2 || !is_ascii_letter(chars[q - 3]);
}

// "1. 产品介绍" at the start of a line.
bool is_line_numbering(const std::u32string& chars, std::size_t i, std::size_t e) {
  // Both sides must fit: only blanks between the line start and the number, and a mark directly
  // after it. "1、" qualifies; "1 瓶" does not.
  std::size_t q = i;
  while (q > 0 && (chars[q - 1] == U' ' || chars[q - 1] == U'\t')) --q;
  const bool at_line_start = q == 0 || chars[q - 1] == U'\n' || chars[q - 1] == U'\r';
  return at_line_start && e < chars.size() && contains(k_line_number_marks, chars[e]);
}

// Counts digits only, so separators don't matter: "2,024" gives 4.
std::size_t digit_count(const std::u32string& chars, std::size_t from, std::size_t to) {
  return static_cast<std::size_t>(std::count_if(chars.begin() + static_cast<std::ptrdiff_t>(from),
                                                chars.begin() + static_cast<std::ptrdiff_t>(to), is_ascii_digit));
}

// Reads one text in a single use. step() consumes the characters from left to right and appends
// claims, add_claim_words() makes a second pass for the proof words, and join_ranges() then
// corrects units between neighbours. Source mode switches off the filters for years, dates,
// ordinals, line numbers and small counts.
class Extractor {
 public:
  Extractor(std::u32string chars, bool source_mode) : chars_(std::move(chars)), source_mode_(source_mode) {}

  std::vector<FactClaim> run() {
    std::size_t i = 0;
    while (i < chars_.size()) i = step(i);
    add_claim_words();
    // The proof words were appended after the walk, so the list is out of order here. join_ranges
    // compares neighbours only and needs the order by position.
    std::ranges::stable_sort(claims_, [](const FactClaim& a, const FactClaim& b) {
      return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });
    join_ranges();
    // Moves the result out of the member, so the extractor is not meant to run twice.
    return std::move(claims_);
  }

 private:
  // Past the end this gives NUL, which is in none of the character sets, so look-ahead needs no
  // bounds check of its own.
  char32_t at(std::size_t k) const { return k < chars_.size() ? chars_[k] : U'\0'; }

  // Returns the next position to read, which must lie beyond i or run() would loop forever. The
  // order of the tests matters: letters come first so that "a5" stays one word, and 百分之 comes
  // before the numerals because 百 is itself a numeral character.
  std::size_t step(std::size_t i) {
    const char32_t c = chars_[i];
    if (is_ascii_letter(c)) return latin_word(i);
    if (c == U'¥') {
      // Blanks after the sign are allowed and the claim starts at the sign. Without a number the
      // sign is passed over.
      if (auto number = parse_arabic_number(chars_, skip_blanks(chars_, i + 1))) {
        claims_.push_back(number_claim("元", number->value, 1, FactUnit::Yuan, i, number->end));
        return number->end;
      }
    }
    if (std::u32string_view(chars_).substr(i).starts_with(U"百分之")) {
      if (auto end = percent_words(i)) return *end;
    }
    if (is_ascii_digit(c)) return arabic_number(i);
    if (is_chinese_numeral(c)) return chinese_number(i);
    return i + 1;
  }

  std::size_t latin_word(std::size_t i) {
    std::size_t end = i;
    while (end < chars_.size()) {
      // A hyphen belongs to the word only when a letter or digit follows, so "type-c" is one word
      // and a trailing dash stays outside.
      if (is_ascii_alnum(chars_[end]) || (chars_[end] == U'-' && is_ascii_alnum(at(end + 1)))) {
        ++end;
      } else {
        break;
      }
    }
    std::string word = lower_ascii_text(chars_, i, end);
    // Single letters are never claims.
    if (word.size() >= 2 && std::ranges::find(k_latin_skip_words, word) == std::end(k_latin_skip_words)) {
      claims_.push_back(word_claim(FactClaim::Kind::LatinWord, std::move(word), i, end));
    }
    return end;
  }

  std::optional<std::size_t> percent_words(std::size_t i) {
    // The 3 is the length of 百分之. "百分之九十五" gives 95 with the unit %, the same value as "95%", and
    // the claim covers the whole phrase.
    const std::size_t j = skip_blanks(chars_, i + 3);
    std::optional<double> value;
    std::size_t e = j;
    if (is_ascii_digit(at(j))) {
      if (auto number = parse_arabic_number(chars_, j)) {
        value = number->value;
        e = number->end;
      }
    }
    if (!value) {
      e = scan_chinese_numeral(chars_, j);
      if (e > j) value = parse_chinese_numeral(std::u32string_view(chars_).substr(j, e - j));
    }
    // No claim has been added yet, so step() can go on to read 百 as an ordinary numeral.
    if (!value) return std::nullopt;
    claims_.push_back(number_claim("%", *value, 1, FactUnit::Percent, i, e));
    return e;
  }

  std::size_t arabic_number(std::size_t i) {
    auto number = parse_arabic_number(chars_, i);
    if (!number) return i + 1;
    double v = number->value;
    std::size_t e = number->end;

    // Letters directly after the digits are either a technical term, a unit or a model name. "4K"
    // is skipped, "500ml" goes on as a quantity if ml is an alias, and a token like "12pro"
    // becomes one LatinWord claim, digits included.
    if (is_ascii_letter(at(e))) {
      std::size_t t = e;
      while (t < chars_.size() && is_ascii_alnum(chars_[t])) ++t;
      std::string token = lower_ascii_text(chars_, i, t);
      if (std::ranges::find(k_tech_tokens, token) != std::end(k_tech_tokens)) return t;
      if (!match_unit_alias(chars_, e)) {
        claims_.push_back(word_claim(FactClaim::Kind::LatinWord, std::move(token), i, t));
        return t;
      }
    }

    const std::size_t p = skip_blanks(chars_, e);
    // Units are tried before the factor so that 千 in "5千克" is read as part of the unit and the raw
    // value stays 5. In "3万" no unit matches, so v becomes 30000 and e moves past 万.
    if (!match_unit_alias(chars_, p)) {
      const char32_t m = at(p);
      const double factor = m == U'万' ? 1e4 : m == U'千' ? 1e3 : m == U'亿' ? 1e8 : 0;
      if (factor != 0) {
        v *= factor;
        e = p + 1;
      }
    }

    // Tested after the factor because e must be the final end of the number for the numbering mark
    // to be found.
    if (!source_mode_ && (follows_number_sign(chars_, i) || is_line_numbering(chars_, i, e))) {
      return std::max(i + 1, e);
    }

    // The label is only a view; number_claim copies it into the claim.
    struct Reading {
      std::string_view label;
      double multiplier = 1;
      FactUnit unit = FactUnit::Bare;
      std::size_t end = 0;
    };
    // Left empty when the number is not a claim in this mode. The branches below run from the most
    // specific reading to the bare number, and the first match wins.
    std::optional<Reading> reading;
    const std::size_t u = skip_blanks(chars_, e);
    const char32_t uc = at(u);
    std::optional<UnitMatch> seconds;
    // 个 may stand between a number and a time unit. Trying this first keeps 个 from being read as
    // the measure word; before other units it remains a count.
    if (uc == U'个') seconds = match_unit_alias(chars_, u + 1, FactUnit::Second, true);
    if (seconds) {
      reading = Reading{seconds->display_name, seconds->multiplier, seconds->unit, u + 1 + seconds->length};
    } else if (auto alias = match_unit_alias(chars_, u)) {
      // "2024年" names a year and leaves the reading empty, while "3年" is a duration and is kept.
      if (!(alias->alias == U"年" && !source_mode_ && is_year_value(v))) {
        reading = Reading{alias->display_name, alias->multiplier, alias->unit, u + alias->length};
      }
    } else if (auto currency = match_currency_word(chars_, u)) {
      reading = Reading{"元", 1, FactUnit::Yuan, u + *currency};
    } else if (u >= chars_.size()) {
      reading = Reading{"", 1, FactUnit::Bare, e};
    } else if (uc == U'%') {
      reading = Reading{"%", 1, FactUnit::Percent, u + 1};
    } else if (contains(k_date_time_words, uc)) {
      // In claim mode dates and times give nothing. 时 and 点 above 24 cannot be a clock hour, so
      // "500点" is kept as the bare number 500.
      if (source_mode_ || ((uc == U'时' || uc == U'点') && v > 24)) reading = Reading{"", 1, FactUnit::Bare, e};
    } else if (contains(k_measure_words, uc)) {
      if (source_mode_ || !(is_whole(v) && v <= 10 && contains(k_small_count_words, uc))) {
        // The text is stored in a member because the reading's view must stay valid after this
        // block, until the claim is built.
        measure_word_ = compliance::encode_utf8(std::u32string_view(&chars_[u], 1));
        reading = Reading{measure_word_, 1, FactUnit::Counted, u + 1};
      }
    } else {
      reading = Reading{"", 1, FactUnit::Bare, e};
    }
    if (!reading) return std::max(i + 1, e);
    // The digit count separates a written year from a computed value: "2024" is dropped, but "2千"
    // also equals 2000 and, having one digit, is kept.
    if (!source_mode_ && reading->unit == FactUnit::Bare && digit_count(chars_, i, e) == 4 && is_year_value(v)) {
      return std::max(i + 1, reading->end);
    }
    claims_.push_back(number_claim(reading->label, v, reading->multiplier, reading->unit, i, reading->end));
    return std::max(i + 1, reading->end);
  }

  std::size_t chinese_number(std::size_t i) {
    // Skips the rest of a numeral whose start was already consumed. In "5万三千" arabic_number takes
    // "5万", and 三千 must not start a number of its own.
    if (i > 0 && is_chinese_numeral(chars_[i - 1])) return i + 1;
    const std::size_t e = scan_chinese_numeral(chars_, i);
    // A lone 一 is mostly an article, so it gives no claim in either mode, even before a unit.
    if (e == i + 1 && chars_[i] == U'一') return std::max(i + 1, e);
    const auto v = parse_chinese_numeral(std::u32string_view(chars_).substr(i, e - i));
    if (!v) return std::max(i + 1, e);
    std::size_t p = skip_blanks(chars_, e);
    if (at(p) == U'个' && match_unit_alias(chars_, p + 1, FactUnit::Second, true)) ++p;
    FactClaim claim;
    if (auto alias = match_unit_alias(chars_, p)) {
      claim = number_claim(alias->display_name, *v, alias->multiplier, alias->unit, i, p + alias->length);
    } else if (auto currency = match_currency_word(chars_, p)) {
      claim = number_claim("元", *v, 1, FactUnit::Yuan, i, p + *currency);
    } else {
      // Unlike Arabic digits, a Chinese numeral needs a unit or currency word in both modes: "三瓶"
      // gives no claim.
      return std::max(i + 1, e);
    }
    // Drops ordinals such as "第三年" and years such as "二零二四年". Returning the claim's end also steps
    // over the unit.
    if (!source_mode_ && ((i > 0 && chars_[i - 1] == U'第') || (claim.unit == FactUnit::Year && is_year_value(*v)))) {
      return claim.end;
    }
    const std::size_t end = claim.end;
    claims_.push_back(std::move(claim));
    return end;
  }

  void add_claim_words() {
    const std::u32string_view text(chars_);
    for (auto word : k_claim_words) {
      std::size_t p = 0;
      while (p < text.size()) {
        if (text.substr(p).starts_with(word)) {
          claims_.push_back(word_claim(FactClaim::Kind::ClaimWord, compliance::encode_utf8(word), p, p + word.size()));
          // Continues after the match, so occurrences of the same word cannot overlap.
          p += word.size();
        } else {
          ++p;
        }
      }
    }
  }

  // "3-5克": the bare 3 takes the unit of the 5 after it.
  void join_ranges() {
    for (std::size_t k = 0; k + 1 < claims_.size(); ++k) {
      FactClaim& a = claims_[k];
      const FactClaim& b = claims_[k + 1];
      if (a.kind != FactClaim::Kind::Number || b.kind != FactClaim::Kind::Number) continue;
      // Only a bare number takes a unit, and only from a real one. In "3-5瓶" the 3 stays bare
      // because 瓶 is a count.
      if (a.unit != FactUnit::Bare || b.unit == FactUnit::Counted || b.unit == FactUnit::Bare) continue;
      // Overlapping claims would make the unsigned length below wrap round.
      if (b.start < a.end) continue;
      std::u32string_view between(chars_.data() + a.end, b.start - a.end);
      while (!between.empty() && is_space(between.front())) between.remove_prefix(1);
      while (!between.empty() && is_space(between.back())) between.remove_suffix(1);
      if (std::ranges::find(k_range_separators, between) == std::end(k_range_separators)) continue;
      a.unit = b.unit;
      a.unit_label = b.unit_label;
      // The quotient recovers the multiplier of the second number: in "3-5千克" it is 5000 / 5 =
      // 1000, so the 3 gets the base value 3000. A zero there cannot be divided by, so 1 is used.
      a.base_value = a.raw_value * (b.raw_value == 0 ? 1 : b.base_value / b.raw_value);
    }
  }

  static bool is_space(char32_t c) { return is_unicode_whitespace(c); }

  std::u32string chars_;
  bool source_mode_;
  std::string measure_word_;  // holds the label of the count being read
  std::vector<FactClaim> claims_;
};

}  // namespace

char32_t normalize_fact_char(char32_t c) {
  // These three blocks lie exactly 0xFEE0 above ASCII: 0xFF15 becomes 0x35, the digit 5.
  if ((c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return c - 0xFEE0;
  switch (c) {
    case 0xFF03: return U'#';
    case 0xFF05: return U'%';
    case 0xFF0B: return U'+';
    case 0xFF0D: return U'-';
    case 0xFF0E: return U'.';
    case 0xFF5E: return U'~';
    case 0x00A0:
    case 0x3000: return U' ';
    case 0xFFE5: return 0x00A5;
    default: return c;
  }
}

std::optional<ParsedNumber> parse_arabic_number(const std::u32string& chars, std::size_t p) {
  std::string buffer;
  std::size_t k = p;
  const auto digit_at = [&](std::size_t q) { return q < chars.size() && is_ascii_digit(chars[q]); };
  while (k < chars.size()) {
    const char32_t c = chars[k];
    if (is_ascii_digit(c)) {
      buffer.push_back(static_cast<char>(c));
      ++k;
    } else if (c == U',') {
      if (buffer.empty()) return std::nullopt;
      if (buffer.find('.') != std::string::npos) break;
      // A comma counts only before exactly three digits, so "1,234" is 1234 while "1,23" and
      // "1,2345" stop at 1, with the end on the comma.
      if (digit_at(k + 1) && digit_at(k + 2) && digit_at(k + 3) && !digit_at(k + 4)) {
        ++k;
        continue;
      }
      break;
    } else if (c == U'.') {
      // A point needs a digit after it, so the full stop in "5." stays outside the number; a
      // second point ends it, and "1.2.3" reads as 1.2.
      if (buffer.find('.') != std::string::npos || !digit_at(k + 1)) break;
      buffer.push_back('.');
      ++k;
    } else {
      break;
    }
  }
  if (buffer.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(buffer.c_str(), &end);
  // Refuses a partial conversion and a digit run too large for a double, which strtod returns as
  // infinity.
  if (end != buffer.c_str() + buffer.size() || !std::isfinite(value)) return std::nullopt;
  return ParsedNumber{value, k};
}

std::size_t scan_chinese_numeral(const std::u32string& chars, std::size_t p) {
  std::size_t k = p;
  while (k < chars.size()) {
    if (is_chinese_numeral(chars[k])) {
      // Takes digits and units in any order; whether they form a number is left to
      // parse_chinese_numeral.
      ++k;
    } else if (chars[k] == U'点' && k != p && k + 1 < chars.size() && chinese_digit(chars[k + 1])) {
      ++k;
    } else {
      break;
    }
  }
  return k;
}

std::optional<double> parse_chinese_numeral(std::u32string_view run) {
  const auto point = run.find(U'点');
  const std::u32string_view integer = run.substr(0, point);
  if (integer.empty()) return std::nullopt;
  double value = 0;
  // Without any unit character the digits are positional, so 三五 is 35.
  if (std::ranges::all_of(integer, [](char32_t c) { return chinese_digit(c).has_value(); })) {
    for (char32_t c : integer) value = value * 10 + *chinese_digit(c);
  } else {
    // `section` gathers the part below 万, `total` the finished larger parts, and `pending` the
    // digit waiting for its unit. For 两万三千五百: 万 moves 2 into total as 20000, then 3000 and 500
    // gather in section, giving 23500.
    double total = 0, section = 0;
    int pending = -1;  // none
    for (char32_t c : integer) {
      if (auto digit = chinese_digit(c)) {
        pending = *digit;
        continue;
      }
      const double d = pending < 0 ? 0 : pending;
      switch (c) {
        // A missing digit before 十 means one, so 十五 is 15; 百 and 千 without a digit are refused.
        case U'十': section += (pending < 0 ? 1 : d) * 10; break;
        case U'百':
          if (pending < 0) return std::nullopt;
          section += d * 100;
          break;
        case U'千':
          if (pending < 0) return std::nullopt;
          section += d * 1000;
          break;
        case U'万':
          total += (section + d) * 1e4;
          section = 0;
          break;
        case U'亿':
          // Multiplies everything read so far, total included, so 三万亿 is 30000 × 10^8. A later 万
          // adds to total: 一亿两千万 gives 120000000.
          total = (total + section + d) * 1e8;
          section = 0;
          break;
        default: return std::nullopt;
      }
      pending = -1;
    }
    value = total + section + (pending < 0 ? 0 : pending);
  }
  if (point != std::u32string_view::npos) {
    const std::u32string_view fraction = run.substr(point + 1);
    if (fraction.empty()) return std::nullopt;
    double scale = 0.1;
    // Each digit adds a tenth of the place before: 三点一四 is 3 + 0.1 + 0.04. Unit characters are
    // refused here.
    for (char32_t c : fraction) {
      const auto digit = chinese_digit(c);
      if (!digit) return std::nullopt;
      value += *digit * scale;
      scale /= 10;
    }
  }
  return value;
}

std::vector<FactClaim> extract_fact_claims(std::string_view text, bool source_mode) {
  std::u32string chars = compliance::decode_utf8(text);
  // Replacing characters in place keeps every index, so claim positions found in the normalised
  // text also hold for the decoded original.
  for (auto& c : chars) c = normalize_fact_char(c);
  return Extractor(std::move(chars), source_mode).run();
}

std::string format_fact_number(double value) {
  // The size limit keeps the cast within long long. Larger whole numbers take the decimal path,
  // where the zeros and the point are trimmed off again.
  if (std::fabs(value) < 1e15 && is_whole(value)) return fmt::format("{}", static_cast<long long>(value));
  std::string text = fmt::format("{:.6f}", value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

bool fact_numbers_equal(double a, double b) {
  // Unit multipliers and decimal fractions leave rounding residue, so exact comparison could miss
  // equal amounts. The floor of 1 keeps the tolerance from shrinking to nothing near zero.
  return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * 1e-9;
}

}  // namespace quarnelle::fact_check
