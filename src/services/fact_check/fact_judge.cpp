// Product data as fact sources, their index, and the verdict on one claim.

#include <fmt/format.h>

#include "services/text_rules/normalize.h"
#include "services/fact_check/fact_check.h"
#include "shared/unicode.h"

namespace quarnelle::fact_check {

// Gathers a product's texts as labelled sources, indexes them, and looks a single claim up in that
// index. Data runs from collect_product_fact_sources through index_product_facts to
// judge_fact_claim, which quotes the matching source through fact_source_ref. The position of a
// source ties the parts together: normalized_texts has one entry per source in the same order, and
// each indexed number carries the position it came from. The searches stop at the first hit, so
// the order in which sources are collected decides which one is quoted.
std::string_view status_wire_name(FactStatus status) {
  switch (status) {
    case FactStatus::Unsupported: return "unsupported";
    case FactStatus::NoProduct: return "no_product";
    case FactStatus::Found: return "found";
  }
  return "unsupported";
}

namespace {

void push_fact_source(std::vector<FactSource>& sources, std::string label, std::string_view text) {
  const auto trimmed = trim_unicode_whitespace(text);
  if (!trimmed.empty()) sources.push_back({std::move(label), std::string(trimmed)});
}

}  // namespace

std::vector<FactSource> collect_product_fact_sources(const Product& product, const std::vector<ProductPoint>& points) {
  std::vector<FactSource> sources;
  push_fact_source(sources, "商品名称", product.name);
  push_fact_source(sources, "品牌", product.brand);
  push_fact_source(sources, "价格文案", product.price_text);
  for (const auto& spec : product.specs) {
    const auto key = trim_unicode_whitespace(spec.key);
    const auto value = trim_unicode_whitespace(spec.value);
    // The "：" added below would keep a spec with two blank halves from counting as empty, so it is
    // dropped here. One filled half is enough to keep it.
    if (key.empty() && value.empty()) continue;
    push_fact_source(sources, "参数", fmt::format("{}：{}", key, value));
  }
  std::size_t n = 0;
  for (const auto& point : points) {
    // Counts every point, even one whose text is blank and adds no source, so the label still
    // gives the point's place in the product's list.
    ++n;
    push_fact_source(sources, fmt::format("卖点 {}", n), point.text);
    push_fact_source(sources, fmt::format("卖点 {} 的依据", n), point.evidence);
  }
  return sources;
}

FactIndex index_product_facts(std::vector<FactSource> sources) {
  FactIndex index;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    for (const auto& claim : extract_fact_claims(sources[k].text, true)) {
      if (claim.kind == FactClaim::Kind::Number) {
        // Both values are kept: base_value compares across spellings of one unit, raw_value serves
        // when either side has no unit.
        index.numbers.push_back({claim.base_value, claim.raw_value, k, claim.unit});
      }
    }
    // Runs for every source, with or without numbers; skipping one would shift the positions that
    // find_source_containing answers.
    index.normalized_texts.push_back(compliance::normalize_match_string(sources[k].text));
  }
  index.sources = std::move(sources);
  return index;
}

// The index must be below sources.size(); it is not checked. The quote is cut to 60 scalar values,
// and the ellipsis appears when the head has fewer bytes than the full text.
std::string fact_source_ref(const std::vector<FactSource>& sources, std::size_t index) {
  const auto& source = sources[index];
  const auto head = take_scalar_values(source.text, 60);
  return fmt::format("{}「{}{}」", source.label, head, head.size() < source.text.size() ? "…" : "");
}

// The word must be normalized like the texts, since the search is a plain substring match. An
// empty word matches the first source.
std::optional<std::size_t> find_source_containing(const std::vector<std::string>& normalized_texts,
                                                  std::string_view word) {
  for (std::size_t k = 0; k < normalized_texts.size(); ++k) {
    if (normalized_texts[k].find(word) != std::string::npos) return k;
  }
  return std::nullopt;
}

namespace {

std::string reading_of(const FactClaim& claim) {
  if (claim.kind != FactClaim::Kind::Number) return {};
  if (claim.unit_label.empty()) return format_fact_number(claim.raw_value);
  std::string reading = format_fact_number(claim.raw_value) + (claim.unit_label == "%" ? "" : " ") + claim.unit_label;
  const auto canonical = canonical_unit_name(claim.unit);
  // The base value is added when it tells the reader more than the label does. 1.5 with label 升
  // and base 1500 also shows 1500 毫升; 40 度 has equal values but still shows ℃, its canonical name.
  // A Counted claim gets the bracket only when its base and raw values differ.
  if (claim.unit_label != canonical &&
      (!fact_numbers_equal(claim.base_value, claim.raw_value) ||
       (claim.unit != FactUnit::Counted && !canonical.empty()))) {
    reading += fmt::format("（= {} {}）", format_fact_number(claim.base_value), canonical);
  }
  return reading;
}

}  // namespace

// The reading is filled in before the null check, so a verdict without a product has it too.
// Status is assigned only for NoProduct and Found; the other paths keep FactVerdict's default.
FactVerdict judge_fact_claim(const FactClaim& claim, std::string_view written, const FactIndex* index) {
  FactVerdict verdict;
  verdict.reading = reading_of(claim);
  if (index == nullptr) {
    verdict.note = "作品未绑定商品（或商品已删除），无商品资料可比对";
    verdict.status = FactStatus::NoProduct;
    return verdict;
  }
  const auto as_written = trim_unicode_whitespace(written);
  switch (claim.kind) {
    case FactClaim::Kind::LatinWord: {
      if (auto found = find_source_containing(index->normalized_texts, claim.word)) {
        verdict.note = "商品资料里出现了这个词";
        verdict.basis = fact_source_ref(index->sources, *found);
        verdict.status = FactStatus::Found;
      } else {
        verdict.note = fmt::format("商品资料里没有「{}」；如果是别的品牌 / 型号，提及时需要有依据", as_written);
      }
      return verdict;
    }
    case FactClaim::Kind::ClaimWord: {
      if (auto found = find_source_containing(index->normalized_texts, compliance::normalize_match_string(claim.word))) {
        verdict.note = fmt::format("商品资料里出现了「{}」（按字面比对，不判断是否同一件事）", claim.word);
        verdict.basis = fact_source_ref(index->sources, *found);
        verdict.status = FactStatus::Found;
      } else {
        verdict.note = fmt::format("商品资料（参数、卖点及其依据）里没有出现「{}」，这类说法需要能出示的证明材料", claim.word);
      }
      return verdict;
    }
    case FactClaim::Kind::Number: break;
  }
  for (const auto& number : index->numbers) {
    bool equal = false;
    // A number without a unit can only be compared as written: a bare 1.5 equals 1.5 升 although
    // the latter's base value is 1500.
    if (claim.unit == FactUnit::Bare || number.unit == FactUnit::Bare) {
      equal = fact_numbers_equal(claim.raw_value, number.raw_value);
    } else if (claim.unit == number.unit) {
      equal = fact_numbers_equal(claim.base_value, number.base_value);
    }
    if (equal) {
      verdict.note = "商品资料里有相同的数值（只比对文字，不能证明真实性）";
      verdict.basis = fact_source_ref(index->sources, number.source);
      verdict.status = FactStatus::Found;
      return verdict;
    }
  }
  // Must follow the full first pass. For a claim of 500 毫升 and a product listing 500 克 and then
  // 0.5 升, a merged loop would stop at the grams and miss the real match. Numbers of one FactUnit
  // can land here too: 5 毫米 against 5 厘米 has equal raw values but bases 5 and 50.
  for (const auto& number : index->numbers) {
    if (fact_numbers_equal(claim.raw_value, number.raw_value)) {
      verdict.note = fmt::format("商品资料里有 {}，但单位不同：{}", format_fact_number(claim.raw_value),
                                 fact_source_ref(index->sources, number.source));
      return verdict;
    }
  }
  verdict.note = fmt::format("商品资料里没有「{}」（按 {} 比对）", as_written, verdict.reading);
  return verdict;
}

}  // namespace quarnelle::fact_check
