// The header names each import column answers to, in Chinese and English.
#include "services/products/product_csv_detail.h"

#include <vector>

namespace quarnelle::product_csv_detail {
namespace {

using storyboard_import::normalize_header_key;

struct ColumnAliases {
  Column column;
  std::vector<std::string_view> aliases;
};

const std::vector<ColumnAliases>& column_aliases() {
  static const std::vector<ColumnAliases> table = {
      {Column::Name,
       {"商品名称", "商品名", "商品", "产品名称", "产品名", "产品", "名称", "name", "product", "productname"}},
      {Column::Brand, {"品牌", "brand"}},
      {Column::Category, {"品类", "类目", "类别", "分类", "category"}},
      {Column::RiskLevel, {"风险等级", "风险", "risk", "risklevel"}},
      {Column::PriceText, {"价格", "售价", "价格文案", "促销", "活动", "price", "pricetext"}},
      {Column::Tone, {"品牌语气", "语气", "tone"}},
      {Column::LinkText, {"链接", "商品链接", "link", "url"}},
      {Column::LicenseNote, {"授权备注", "授权", "资质", "备注", "license", "licensenote", "note"}},
      {Column::Specs, {"参数", "规格", "商品参数", "specs", "spec"}},
      {Column::ForbiddenWords, {"禁用词", "违禁词", "商品禁用词", "forbidden", "forbiddenwords"}},
      {Column::Hashtags, {"话题", "话题标签", "标签", "hashtags", "tags", "tag"}},
      {Column::Point, {"卖点", "卖点列表", "卖点文本", "points", "point", "features", "sellingpoints"}},
      {Column::Evidence, {"依据", "卖点依据", "出处", "证据", "evidence"}},
      {Column::Kind, {"卖点类型", "类型", "kind", "pointkind"}},
  };
  return table;
}

}  // namespace

std::optional<Column> column_for_header(std::string_view header) {
  const std::string key = normalize_header_key(header);
  for (const auto& entry : column_aliases()) {
    for (std::string_view alias : entry.aliases) {
      if (normalize_header_key(alias) == key) return entry.column;
    }
  }
  return std::nullopt;
}

}  // namespace quarnelle::product_csv_detail
