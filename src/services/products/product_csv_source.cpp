// Where a preview's text comes from: a csv, tsv or txt file, checked and
// decoded like the storyboard import's, or pasted text up to 2 MB.
#include "services/products/product_csv.h"

#include <fmt/format.h>

#include "services/import_text/import_file.h"
#include "services/products/product_csv_detail.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kMaxPastedBytes = 2 * 1024 * 1024;

}  // namespace

Result<std::pair<std::string, std::string>> read_products_csv_text(const std::string& path) {
  static constexpr std::string_view kExtensions[] = {"csv", "tsv", "txt"};
  QN_TRY(auto file, storyboard_import::check_import_file(path, kExtensions));
  QN_TRY(auto decoded, storyboard_import::decode_import_text(std::move(file.bytes)));
  return std::pair{std::move(decoded.encoding), std::move(decoded.text)};
}

namespace product_csv_detail {

Result<std::pair<std::string, std::optional<std::string>>> select_source(const ProductCsvRequest& request) {
  const bool has_text = request.text && !is_blank(*request.text);
  std::string path;
  if (request.file_path) {
    std::string_view cleaned = trim_unicode_whitespace(*request.file_path);
    while (!cleaned.empty() && cleaned.front() == '"') cleaned.remove_prefix(1);
    while (!cleaned.empty() && cleaned.back() == '"') cleaned.remove_suffix(1);
    path = std::string(trim_unicode_whitespace(cleaned));
  }
  if (has_text && !path.empty()) return fail(invalid("text 与 file_path 只能二选一"));
  if (!path.empty()) {
    QN_TRY(auto read, read_products_csv_text(path));
    return std::pair{std::move(read.second), std::optional<std::string>(std::move(read.first))};
  }
  if (!has_text) return fail(invalid("没有可解析的内容：请粘贴文本或选择文件"));
  if (request.text->size() > kMaxPastedBytes) {
    return fail(invalid(fmt::format("粘贴内容过大（{:.1f} MB，上限 {} MB）",
                                    static_cast<double>(request.text->size()) / 1048576.0, kMaxPastedBytes >> 20)));
  }
  return std::pair{*request.text, std::optional<std::string>()};
}

}  // namespace product_csv_detail
}  // namespace quarnelle
