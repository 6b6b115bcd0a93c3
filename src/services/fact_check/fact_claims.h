#pragma once
// The rule-based reading of checkable claims: numbers with units, prices,
// percentages, multiples, counts, Latin-letter brand or model words and
// "proof" words (检测, 专利, ...). Positions count characters of the text as
// written; `end` is exclusive.
//
// Claim mode reads the texts under check and leaves out what is not a claim
// there (years, dates, ordinals, line numbering, small counts); source mode
// reads product data and AI-written sentences and keeps every number.
//
// Pure functions; thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::fact_check {

enum class FactUnit {
  Millilitre,
  Gram,
  Millimetre,
  Inch,
  Second,
  Month,
  Year,
  MilliampHour,
  Watt,
  DegreeCelsius,
  Megabyte,
  Hertz,
  Volt,
  Percent,
  Multiple,
  Yuan,
  Discount,
  Counted,  // a number with a measure word
  Bare,     // a number without unit
};

enum class FactCategory { Percent, Quantity, Price, Multiple, Number, Brand, Claim };

// "毫升", "克", ... "mAh", "%", "倍", "元", "折"; empty for counted and bare.
std::string_view canonical_unit_name(FactUnit unit);
FactCategory unit_category(FactUnit unit);
std::string_view category_wire_name(FactCategory category);

struct FactClaim {
  enum class Kind { Number, LatinWord, ClaimWord };
  Kind kind = Kind::Number;
  // Number: the display name of the unit as read ("升", "千克", the measure
  // word of a count; empty for a bare number), the value in the unit's base
  // and as written.
  std::string unit_label;
  double base_value = 0;
  double raw_value = 0;
  FactUnit unit = FactUnit::Bare;
  // LatinWord (lower case) or ClaimWord.
  std::string word;
  std::size_t start = 0;
  std::size_t end = 0;
};

FactCategory claim_category(const FactClaim& claim);

// Full-width digits, letters and # % + - . ~ to ASCII; U+00A0 and U+3000 to
// a space; U+FFE5 to ¥. One character in, one out.
char32_t normalize_fact_char(char32_t c);

struct ParsedNumber {
  double value = 0;
  std::size_t end = 0;
};
// Digits with at most one decimal point and thousands separators.
std::optional<ParsedNumber> parse_arabic_number(const std::u32string& chars, std::size_t p);
// The end of the run of Chinese numeral characters at p (点 only between
// digits).
std::size_t scan_chinese_numeral(const std::u32string& chars, std::size_t p);
// 二零二四 = 2024, 三千五 = 3005, 十五 = 15, 一百零五 = 105, 三点五 = 3.5.
std::optional<double> parse_chinese_numeral(std::u32string_view run);

struct UnitMatch {
  std::size_t length = 0;
  double multiplier = 1;
  FactUnit unit = FactUnit::Bare;
  std::string_view display_name;
  std::u32string_view alias;
};
// The longest alias at p (ASCII capitals of the text read as lower case; an
// alias that ends in a letter does not match before another letter).
std::optional<UnitMatch> match_unit_alias(const std::u32string& chars, std::size_t p, FactUnit only = FactUnit::Bare,
                                          bool only_this_unit = false);
// 块钱, 块 or 元 at p; its length.
std::optional<std::size_t> match_currency_word(const std::u32string& chars, std::size_t p);
// The first position at or after p that is not a space or TAB.
std::size_t skip_blanks(const std::u32string& chars, std::size_t p);

// The claims of the text, sorted by start, then end.
std::vector<FactClaim> extract_fact_claims(std::string_view text, bool source_mode);

// Integers below 10^15 without a fraction as integers, others with up to six
// decimals (1.5 gives "1.5").
std::string format_fact_number(double value);
// |a − b| ≤ max(|a|, |b|, 1) × 10^-9.
bool fact_numbers_equal(double a, double b);

}  // namespace quarnelle::fact_check
