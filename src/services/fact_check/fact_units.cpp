// The units a claim may carry: their names, categories and the aliases by
// which a text writes them.

#include <array>

#include "services/fact_check/fact_claims.h"
#include "shared/ascii.h"

namespace quarnelle::fact_check {
namespace {

// Recognises units and currency words at a given position in a text and names the units and
// categories for output. Each table row maps one spelling to a FactUnit, the multiplier that
// brings a value to that unit's base, and the name shown to the reader; 升 has multiplier 1000, so
// 1.5 升 is 1500 毫升. match_unit_alias scans the whole table, while the naming functions use enum
// values as array indexes and so depend on the declaration order of FactUnit and FactCategory.
struct UnitAlias {
  std::u32string_view alias;
  double multiplier;
  FactUnit unit;
  std::string_view display_name;
};

using U = FactUnit;

// The order decides ties between aliases of equal length.
constexpr UnitAlias k_unit_aliases[] = {
    {U"毫升", 1, U::Millilitre, "毫升"},
    {U"ml", 1, U::Millilitre, "毫升"},
    {U"公升", 1000, U::Millilitre, "升"},
    {U"升", 1000, U::Millilitre, "升"},
    {U"l", 1000, U::Millilitre, "升"},
    {U"毫克", 0.001, U::Gram, "毫克"},
    {U"mg", 0.001, U::Gram, "毫克"},
    {U"千克", 1000, U::Gram, "千克"},
    {U"公斤", 1000, U::Gram, "千克"},
    {U"kg", 1000, U::Gram, "千克"},
    {U"克", 1, U::Gram, "克"},
    {U"g", 1, U::Gram, "克"},
    {U"斤", 500, U::Gram, "斤"},
    {U"毫米", 1, U::Millimetre, "毫米"},
    {U"mm", 1, U::Millimetre, "毫米"},
    {U"厘米", 10, U::Millimetre, "厘米"},
    {U"公分", 10, U::Millimetre, "厘米"},
    {U"cm", 10, U::Millimetre, "厘米"},
    {U"公里", 1000000, U::Millimetre, "千米"},
    {U"千米", 1000000, U::Millimetre, "千米"},
    {U"km", 1000000, U::Millimetre, "千米"},
    {U"米", 1000, U::Millimetre, "米"},
    {U"m", 1000, U::Millimetre, "米"},
    {U"英寸", 1, U::Inch, "英寸"},
    {U"寸", 1, U::Inch, "英寸"},
    {U"inch", 1, U::Inch, "英寸"},
    {U"毫秒", 0.001, U::Second, "毫秒"},
    {U"ms", 0.001, U::Second, "毫秒"},
    {U"秒钟", 1, U::Second, "秒"},
    {U"秒", 1, U::Second, "秒"},
    {U"sec", 1, U::Second, "秒"},
    {U"s", 1, U::Second, "秒"},
    {U"分钟", 60, U::Second, "分钟"},
    {U"min", 60, U::Second, "分钟"},
    {U"小时", 3600, U::Second, "小时"},
    {U"钟头", 3600, U::Second, "小时"},
    {U"hr", 3600, U::Second, "小时"},
    {U"h", 3600, U::Second, "小时"},
    {U"天", 86400, U::Second, "天"},
    {U"星期", 604800, U::Second, "周"},
    {U"周", 604800, U::Second, "周"},
    {U"个月", 1, U::Month, "个月"},
    {U"年", 1, U::Year, "年"},
    {U"毫安时", 1, U::MilliampHour, "mAh"},
    {U"毫安", 1, U::MilliampHour, "mAh"},
    {U"mah", 1, U::MilliampHour, "mAh"},
    {U"千瓦", 1000, U::Watt, "kW"},
    {U"kw", 1000, U::Watt, "kW"},
    {U"瓦", 1, U::Watt, "W"},
    {U"w", 1, U::Watt, "W"},
    {U"℃", 1, U::DegreeCelsius, "℃"},
    {U"°c", 1, U::DegreeCelsius, "℃"},
    {U"摄氏度", 1, U::DegreeCelsius, "℃"},
    {U"度", 1, U::DegreeCelsius, "度"},
    {U"mb", 1, U::Megabyte, "MB"},
    {U"gb", 1024, U::Megabyte, "GB"},
    {U"tb", 1048576, U::Megabyte, "TB"},
    {U"hz", 1, U::Hertz, "Hz"},
    {U"赫兹", 1, U::Hertz, "Hz"},
    {U"伏", 1, U::Volt, "V"},
    {U"v", 1, U::Volt, "V"},
    {U"倍", 1, U::Multiple, "倍"},
    {U"折", 1, U::Discount, "折"},
};
// Adding or removing a row means changing this count as well, so a row lost in an edit stops the
// build.
static_assert(std::size(k_unit_aliases) == 63);

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

}  // namespace

std::string_view canonical_unit_name(FactUnit unit) {
  // The entries must stand in FactUnit's declaration order, because the enum value is the index
  // and nothing checks it. A unit inserted in the middle of the enum needs its name at the same
  // place here. The two empty names mark units without a canonical name, which reading_of tests
  // for.
  static constexpr std::array<std::string_view, 19> names = {"毫升", "克", "毫米", "英寸", "秒", "个月", "年",
                                                             "mAh",  "W",  "℃",    "MB",   "Hz", "V",    "%",
                                                             "倍",   "元", "折",   "",     ""};
  return names[static_cast<std::size_t>(unit)];
}

FactCategory unit_category(FactUnit unit) {
  switch (unit) {
    case U::Percent: return FactCategory::Percent;
    case U::Multiple: return FactCategory::Multiple;
    case U::Yuan:
    case U::Discount: return FactCategory::Price;
    case U::Counted:
    case U::Bare: return FactCategory::Number;
    // Physical units such as Millilitre, Second or Hertz end here. A new FactUnit also becomes a
    // Quantity, unless it gets a case above.
    default: return FactCategory::Quantity;
  }
}

std::string_view category_wire_name(FactCategory category) {
  // Indexed by the enum value, so the order must follow FactCategory.
  static constexpr std::array<std::string_view, 7> names = {"percent", "quantity", "price", "multiple",
                                                            "number",  "brand",    "claim"};
  return names[static_cast<std::size_t>(category)];
}

FactCategory claim_category(const FactClaim& claim) {
  switch (claim.kind) {
    case FactClaim::Kind::Number: return unit_category(claim.unit);
    case FactClaim::Kind::LatinWord: return FactCategory::Brand;
    case FactClaim::Kind::ClaimWord: return FactCategory::Claim;
  }
  return FactCategory::Number;
}

// Answers the longest alias that starts at p, or nothing. With only_this_unit set, rows of other
// units are passed over; otherwise `only` has no effect.
std::optional<UnitMatch> match_unit_alias(const std::u32string& chars, std::size_t p, FactUnit only,
                                          bool only_this_unit) {
  std::optional<UnitMatch> best;
  for (const auto& row : k_unit_aliases) {
    if (only_this_unit && row.unit != only) continue;
    const std::size_t length = row.alias.size();
    if (p + length > chars.size()) continue;
    bool equal = true;
    // Only the text is lowered, so Latin letters in the table must be lower case: "mAh" in a text
    // matches the row "mah".
    for (std::size_t k = 0; k < length && equal; ++k) equal = ascii_lower(chars[p + k]) == row.alias[k];
    if (!equal) continue;
    // A Latin alias must not run on into another letter: in "5 march" the "m" is no metre. A digit
    // or a Chinese character may follow. Aliases ending in a Chinese character skip this test, as
    // Chinese writes words without spaces between them.
    if (is_ascii_letter(row.alias.back()) && p + length < chars.size() && is_ascii_letter(chars[p + length])) continue;
    // The longest alias wins, so 毫安时 is not cut to 毫安 and 秒钟 not to 秒. The strict comparison keeps
    // the earlier row on a tie.
    if (!best || length > best->length) best = UnitMatch{length, row.multiplier, row.unit, row.display_name, row.alias};
  }
  return best;
}

std::optional<std::size_t> match_currency_word(const std::u32string& chars, std::size_t p) {
  // substr throws when p lies past the end. p equal to the size is fine: the rest is empty and no
  // word matches.
  if (p > chars.size()) return std::nullopt;
  // 块钱 must come before 块, its own prefix; the other way round the answer would be 1 and 钱 would
  // be left in the text.
  for (std::u32string_view word :
       {std::u32string_view(U"块钱"), std::u32string_view(U"块"), std::u32string_view(U"元")}) {
    if (std::u32string_view(chars).substr(p).starts_with(word)) return word.size();
  }
  return std::nullopt;
}

// Skips spaces and tabs only; a line break or a full-width space stops it. A p at or past the end
// comes back unchanged.
std::size_t skip_blanks(const std::u32string& chars, std::size_t p) {
  while (p < chars.size() && (chars[p] == U' ' || chars[p] == U'\t')) ++p;
  return p;
}

}  // namespace quarnelle::fact_check
