// The preview: the text into a table, its header into columns, its data rows
// into drafts, and a warning for each draft the import would refuse. Stores
// nothing.
#include "services/products/product_csv.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "services/products/product_csv_detail.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using product_csv_detail::Column;
using product_csv_detail::column_for_header;
using product_csv_detail::DraftBuilder;
using product_csv_detail::invalid;
using product_csv_detail::kMaxDraftsPerImport;
using product_csv_detail::select_source;
using storyboard_import::TableRow;

}  // namespace

const TableRow* DataRowCursor::next_data_row() {
  while (index_ < rows_.size()) {
    const TableRow& row = rows_[index_++];
    const bool blank =
        std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return is_blank(cell); });
    if (!blank) return &row;
  }
  return nullptr;
}

Result<ProductCsvPreview> parse_products_csv(const ProductCsvRequest& request) {
  QN_TRY(auto source, select_source(request));
  std::string_view text = source.first;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (is_blank(text)) return fail(invalid("没有可解析的内容：文本为空"));
  QN_TRY(auto table, storyboard_import::parse_delimited_text(text));
  if (table.cut) return fail(invalid("行数过多，请拆成多个文件分批导入"));
  DataRowCursor cursor(table.rows);
  const TableRow* header = cursor.next_data_row();
  if (header == nullptr) return fail(invalid("没有可解析的内容：只有空行"));

  ProductCsvPreview preview;
  preview.encoding = std::move(source.second);
  std::array<std::optional<std::size_t>, static_cast<std::size_t>(Column::Count)> columns{};
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < header->cells.size(); ++i) {
    std::string name(trim_unicode_whitespace(header->cells[i]));
    if (auto column = column_for_header(name)) {
      auto& slot = columns[static_cast<std::size_t>(*column)];
      if (!slot) slot = i;
    } else if (!name.empty()) {
      unknown.push_back(name);
    }
    preview.headers.push_back(std::move(name));
  }
  if (!columns[static_cast<std::size_t>(Column::Name)]) {
    return fail(invalid("表头里没有识别到「商品名称」列（可用列名：商品名称 / 商品名 / 产品名称 / 名称 / name）"));
  }
  if (!unknown.empty()) {
    preview.warnings.push_back({0, fmt::format("已忽略无法识别的列：{}", fmt::join(unknown, "、"))});
  }

  DraftBuilder builder(columns, preview);
  while (const TableRow* row = cursor.next_data_row()) builder.add_row(*row);

  if (preview.products.empty()) return fail(invalid("没有解析出任何商品"));
  if (preview.products.size() > kMaxDraftsPerImport) {
    return fail(invalid(fmt::format("文件里有 {} 个商品，超过一次导入上限 {}，请拆分后导入", preview.products.size(),
                                    kMaxDraftsPerImport)));
  }
  for (std::size_t i = 0; i < preview.products.size(); ++i) {
    auto checked = draft_to_product_input(preview.products[i]);
    if (!checked) {
      preview.warnings.push_back({0, fmt::format("第 {} 个商品「{}」提交时会被拒绝：{}", i + 1,
                                                 preview.products[i].name, display_app_error(checked.error()))});
    }
  }
  return preview;
}

}  // namespace quarnelle
