/*
 * Turns the raw products and selling points of a package into cleaned, validated inputs without
 * touching the database, and separately checks that the library has room for them.
 * prepare_package_products first refuses too many products or repeated ids, groups the points by
 * product, then hands each product with its group to prepare_product. That mends a blank name and
 * unknown risk levels or point kinds, and refuses what still fails validation. The first refusal
 * ends the work; mended levels and kinds leave texts in the caller's ImportWarnings.
 */
#include "services/project_package/package_products.h"

#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "database/row_reader.h"
#include "services/products/product_csv.h"
#include "services/text_rules/normalize.h"
#include "services/text_rules/text_rules.h"
#include "shared/record_copy.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

// Bounds the products of one package, while the next limit bounds the live products of the library
// after the import.
constexpr std::size_t kMaxPackageProducts = 1000;
constexpr std::size_t kMaxLibraryProducts = 1000;

std::string product_label(const Product& product) {
  // A name that counts as blank gives the id instead, so a message can still point at the product.
  if (compliance::is_blank_for_match(product.name)) return fmt::format("id {}", product.id);
  const std::string visible = strip_invisible_chars(product.name);
  return fmt::format("「{}」", trim_unicode_whitespace(visible));
}

// Trimmed and lower-cased; empty gives none; `known` keeps it; anything else
// is replaced by `fallback` with a warning.
std::optional<std::string> known_or_fallback(const std::string& written, std::initializer_list<std::string_view> known,
                                             std::string_view fallback, ImportWarnings& warnings,
                                             const std::string& warning_format, const std::string& label) {
  const std::string_view trimmed = trim_unicode_whitespace(written);
  if (trimmed.empty()) return std::nullopt;
  // With "normal" and "strict" known, " Strict " gives "strict", while "high" gives the fallback
  // and a warning that quotes the trimmed text in its written case.
  const std::string lowered = to_lower_unicode(trimmed);
  for (std::string_view value : known)
    if (lowered == value) return lowered;
  // The format arrives at run time, so the compiler does not check its placeholders: the first
  // takes the label, the second the written value.
  warnings.push(fmt::format(fmt::runtime(warning_format), label, trimmed));
  return std::string(fallback);
}

Result<PreparedProduct> prepare_product(const Product& product, const std::vector<const ProductPoint*>& group,
                                        ImportWarnings& warnings) {
  const std::string label = product_label(product);
  PreparedProduct prepared;
  prepared.package_id = product.id;
  ProductInput& in = prepared.input;
  // Every field as packed, but for the two the import mends.
  in = record_from_fields<ProductInput>(product);
  in.risk_level = known_or_fallback(product.risk_level, {"normal", "strict"}, "normal", warnings,
                                    "商品{}的风险等级「{}」无法识别，已按 normal 处理", label);
  // A blank name is replaced before cleaning and validation, and without a warning. Messages still
  // show the id, as the label was built from the packed name.
  in.name = compliance::is_blank_for_match(product.name) ? std::string("导入商品") : product.name;
  in = sanitize_product_input(in);
  if (auto valid = validate_product_input(in); !valid)
    return fail(prefix_invalid_input(fmt::format("工程包里的商品{}", label), std::move(valid).error()));
  // The group holds only points with text, so blank ones do not count here; exactly the limit
  // passes.
  if (group.size() > kMaxPointsPerProduct)
    return fail(AppError::invalid_input(fmt::format("工程包里的商品{}有 {} 条卖点，超过单商品上限 {}，已拒绝导入",
                                                    label, group.size(), kMaxPointsPerProduct)));
  for (const ProductPoint* point : group) {
    // Every field as packed, but for the kind the import mends.
    ProductPointInput point_in = record_from_fields<ProductPointInput>(*point);
    point_in.kind = known_or_fallback(point->kind, {"feature", "benefit", "proof", "offer"}, "feature", warnings,
                                      "商品{}的卖点类型「{}」无法识别，已按 feature 处理", label);
    point_in = sanitize_point_input(point_in);
    if (auto valid = validate_point_input(point_in); !valid)
      return fail(prefix_invalid_input(fmt::format("工程包里的商品{}的卖点（id {}）", label, point->id),
                                       std::move(valid).error()));
    prepared.points.emplace_back(point->id, std::move(point_in));
  }
  return prepared;
}

}  // namespace

void ImportWarnings::push(std::string text) {
  // After 33 texts 30 are kept and the overflow is 3, so finish answers 31 lines.
  if (kept_.size() < kKept) kept_.push_back(std::move(text));
  else ++overflow_;
}

std::vector<std::string> ImportWarnings::finish() const {
  std::vector<std::string> list = kept_;
  if (overflow_ > 0) list.push_back(fmt::format("另有 {} 条类似提示未逐条列出", overflow_));
  return list;
}

Result<std::vector<PreparedProduct>> prepare_package_products(const ProjectPackage& package, ImportWarnings& warnings) {
  if (package.products.size() > kMaxPackageProducts)
    return fail(AppError::invalid_input(
        fmt::format("工程包里有 {} 个商品，超过上限 {}，已拒绝导入", package.products.size(), kMaxPackageProducts)));
  std::unordered_set<std::int64_t> product_ids;
  for (const Product& product : package.products)
    if (!product_ids.insert(product.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的商品 id {} 出现了多次，包可能被手工改过，已拒绝导入", product.id)));
  // Covers every point, even those left out below.
  std::unordered_set<std::int64_t> point_ids;
  for (const ProductPoint& point : package.product_points)
    if (!point_ids.insert(point.id).second)
      return fail(AppError::invalid_input(
          fmt::format("工程包里的卖点 id {} 出现了多次，包可能被手工改过，已拒绝导入", point.id)));

  // Points with blank text or of a product the package lacks are left out without a warning. The
  // pointers lead into `package`, so the groups must not outlive it.
  std::map<std::int64_t, std::vector<const ProductPoint*>> groups;
  for (const ProductPoint& point : package.product_points)
    if (product_ids.contains(point.product_id) && !compliance::is_blank_for_match(point.text))
      groups[point.product_id].push_back(&point);

  std::vector<PreparedProduct> prepared;
  prepared.reserve(package.products.size());
  // Gives the conditional below an object to refer to for a product without points, so no vector
  // is copied.
  static const std::vector<const ProductPoint*> kNoPoints;
  for (const Product& product : package.products) {
    const auto group = groups.find(product.id);
    QN_TRY(PreparedProduct one, prepare_product(product, group == groups.end() ? kNoPoints : group->second, warnings));
    prepared.push_back(std::move(one));
  }
  return prepared;
}

Status check_product_library_room(database::Connection& connection, std::size_t adding) {
  // Nothing to add passes without a query, even when the library is already past its limit.
  if (adding == 0) return {};
  QN_TRY(auto statement, connection.prepare("SELECT COUNT(*) FROM product WHERE deleted_at IS NULL"));
  QN_CHECK(statement.step());
  QN_TRY(std::int64_t live, database::single_column<std::int64_t>(statement.row()));
  const auto count = static_cast<std::size_t>(live < 0 ? 0 : live);
  if (count + adding <= kMaxLibraryProducts) return {};
  // With 990 live products 10 more fit, and 11 are refused with a room of 10. A library past the
  // limit gives 0, not a wrapped difference.
  const std::size_t room = count >= kMaxLibraryProducts ? 0 : kMaxLibraryProducts - count;
  return fail(AppError::invalid_input(fmt::format(
      "商品库已有 {} 个商品，工程包里有 {} 个商品，导入后将超过库内上限 {}（最多还能导入 {} 个），已拒绝导入", count,
      adding, kMaxLibraryProducts, room)));
}

}  // namespace quarnelle
