// A draft as the catalogue would store it: sanitised and validated, with its
// points numbered in order and checked for duplicates.
#include "services/products/product_csv.h"

#include <algorithm>

#include <fmt/format.h>

#include "services/products/product_csv_detail.h"
#include "services/text_rules/text_rules.h"
#include "shared/record_copy.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using product_csv_detail::invalid;

}  // namespace

AppError prefix_invalid_input(std::string_view label, AppError error) {
  if (!error.is(AppErrorKind::InvalidInput)) return error;
  return AppError::invalid_input(fmt::format("{}：{}", label, error.text));
}

Result<CheckedProductDraft> draft_to_product_input(const ProductDraft& draft) {
  // Every field the draft has, the name trimmed and a blank risk level absent.
  ProductInput input = record_from_fields<ProductInput>(draft);
  input.name = std::string(trim_unicode_whitespace(draft.name));
  const std::string_view risk = trim_unicode_whitespace(draft.risk_level);
  input.risk_level = risk.empty() ? std::nullopt : std::optional<std::string>(risk);
  CheckedProductDraft checked;
  checked.product = sanitize_product_input(input);
  QN_CHECK(validate_product_input(checked.product));
  if (draft.points.size() > kMaxPointsPerProduct) {
    return fail(invalid(fmt::format("卖点有 {} 条，超过单商品上限 {}", draft.points.size(), kMaxPointsPerProduct)));
  }
  std::vector<std::string> keys;
  for (std::size_t p = 0; p < draft.points.size(); ++p) {
    const ProductPointDraft& point = draft.points[p];
    ProductPointInput point_input;
    point_input.text = point.text;
    const std::string evidence(trim_unicode_whitespace(strip_invisible_chars(point.evidence)));
    if (!evidence.empty()) point_input.evidence = evidence;
    const std::string_view kind = trim_unicode_whitespace(point.kind);
    if (!kind.empty()) point_input.kind = std::string(kind);
    point_input.order_index = static_cast<std::int64_t>(p);
    point_input.enabled = true;
    point_input = sanitize_point_input(point_input);
    if (auto valid = validate_point_input(point_input); !valid) {
      return fail(prefix_invalid_input(fmt::format("第 {} 条卖点", p + 1), std::move(valid).error()));
    }
    std::string key = point_dedupe_key(point_input.text);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      return fail(invalid(fmt::format("第 {} 条卖点「{}」重复", p + 1, point_input.text)));
    }
    keys.push_back(std::move(key));
    checked.points.push_back(std::move(point_input));
  }
  return checked;
}

}  // namespace quarnelle
