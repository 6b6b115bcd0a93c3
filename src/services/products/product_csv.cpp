#include "services/products/product_csv.h"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "shared/record_json.h"
#include "database/transaction.h"
#include "services/products/catalogue_inserter.h"
#include "services/products/point_texts.h"
#include "services/products/product_catalogue.h"
#include "services/products/selling_points.h"
#include "services/text_rules/text_rules.h"
#include "services/import_text/import_file.h"
#include "shared/unicode.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {
namespace {

using storyboard_import::normalize_header_key;
using storyboard_import::TableRow;

constexpr std::size_t kMaxPastedBytes = 2 * 1024 * 1024;
constexpr std::size_t kMaxDraftsPerImport = 1000;

enum class Column { Name, Brand, Category, RiskLevel, PriceText, Tone, LinkText, LicenseNote, Specs,
                    ForbiddenWords, Hashtags, Point, Evidence, Kind, Count };

struct ColumnAliases {
  Column column;
  std::vector<std::string_view> aliases;
};

const std::vector<ColumnAliases>& column_aliases() {
  static const std::vector<ColumnAliases> table = {
      {Column::Name, {"商品名称", "商品名", "商品", "产品名称", "产品名", "产品", "名称", "name", "product", "productname"}},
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

struct ValueWords {
  std::string_view result;
  std::vector<std::string_view> words;
};

const std::vector<ValueWords> kRiskWords = {
    {"normal", {"normal", "普通", "正常", "一般", "低", "low"}},
    {"strict", {"strict", "严格", "高", "high", "功效类"}},
};
const std::vector<ValueWords> kKindWords = {
    {"feature", {"feature", "功能", "特性", "参数"}},
    {"benefit", {"benefit", "利益", "好处", "体验"}},
    {"proof", {"proof", "背书", "证明", "信任", "证据"}},
    {"offer", {"offer", "优惠", "促销", "活动", "福利"}},
};

std::optional<std::string> lookup_value_word(const std::vector<ValueWords>& table, std::string_view cell) {
  const std::string key = normalize_header_key(cell);
  for (const auto& entry : table) {
    for (std::string_view word : entry.words) {
      if (normalize_header_key(word) == key) return std::string(entry.result);
    }
  }
  return std::nullopt;
}

std::optional<Column> column_for_header(std::string_view header) {
  const std::string key = normalize_header_key(header);
  for (const auto& entry : column_aliases()) {
    for (std::string_view alias : entry.aliases) {
      if (normalize_header_key(alias) == key) return entry.column;
    }
  }
  return std::nullopt;
}

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// Splits at any of `separators`, trims the pieces and drops empty ones.
std::vector<std::string> split_trimmed(std::string_view text, std::initializer_list<std::string_view> separators) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    const std::string_view piece = trim_unicode_whitespace(text.substr(start, end - start));
    if (!piece.empty()) pieces.emplace_back(piece);
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t width = 0;
    for (std::string_view separator : separators) {
      if (text.substr(i).starts_with(separator)) {
        width = separator.size();
        break;
      }
    }
    if (width == 0) {
      ++i;
      continue;
    }
    take(i);
    i += width;
    start = i;
  }
  take(text.size());
  return pieces;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string> split_list_cell(std::string_view cell, bool hashtags) {
  std::vector<std::string> items =
      hashtags ? split_trimmed(cell, {",", "，", "、", ";", "；", "\n", "\r", "|", "｜", " ", "\u3000", "\t"})
               : split_trimmed(cell, {",", "，", "、", ";", "；", "\n", "\r", "|", "｜"});
  std::vector<std::string> unique;
  std::vector<std::string> seen;
  for (auto& item : items) {
    std::string lowered = to_lower_unicode(item);
    if (std::find(seen.begin(), seen.end(), lowered) != seen.end()) continue;
    seen.push_back(std::move(lowered));
    unique.push_back(std::move(item));
  }
  return unique;
}

void append_list_items(std::vector<std::string>& list, std::string_view cell, bool hashtags) {
  for (auto& item : split_list_cell(cell, hashtags)) {
    const std::string lowered = ascii_lower(item);
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const std::string& existing) { return ascii_lower(existing) == lowered; });
    if (!present) list.push_back(std::move(item));
  }
}

void append_specs(std::vector<ProductSpec>& specs, std::string_view cell) {
  std::string text(cell);
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  for (const auto& piece : split_trimmed(text, {"\n", ";", "；", "|", "｜"})) {
    std::size_t cut = std::string::npos;
    std::size_t width = 0;
    for (std::string_view mark : {"=", "：", ":", "＝"}) {
      const std::size_t at = piece.find(mark);
      if (at != std::string::npos && (cut == std::string::npos || at < cut)) {
        cut = at;
        width = mark.size();
      }
    }
    if (cut == std::string::npos) {
      specs.push_back({piece, ""});
    } else {
      specs.push_back({std::string(trim_unicode_whitespace(std::string_view(piece).substr(0, cut))),
                       std::string(trim_unicode_whitespace(std::string_view(piece).substr(cut + width)))});
    }
  }
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Reads rows into drafts, merging rows by product name.
class DraftBuilder {
 public:
  DraftBuilder(std::array<std::optional<std::size_t>, static_cast<std::size_t>(Column::Count)> columns,
               ProductCsvPreview& preview)
      : columns_(columns), preview_(preview) {}

  void add_row(const TableRow& row) {
    ++preview_.total_rows;
    const auto line = static_cast<std::int64_t>(row.line);
    const std::string name = cell(row, Column::Name);
    if (!name.empty()) {
      current_ = draft_named(name);
    } else if (!current_) {
      warn(line, "缺少商品名称，已跳过这一行");
      return;
    }
    ProductDraft& draft = preview_.products[*current_];
    for (auto [column, field] : {std::pair{Column::Brand, &draft.brand}, std::pair{Column::Category, &draft.category},
                                 std::pair{Column::PriceText, &draft.price_text}, std::pair{Column::Tone, &draft.tone},
                                 std::pair{Column::LinkText, &draft.link_text},
                                 std::pair{Column::LicenseNote, &draft.license_note}}) {
      if (field->empty()) *field = cell(row, column);
    }
    const std::string risk = cell(row, Column::RiskLevel);
    if (draft.risk_level.empty() && !risk.empty()) {
      if (auto level = lookup_value_word(kRiskWords, risk)) {
        draft.risk_level = *level;
      } else {
        warn(line, fmt::format("风险等级「{}」无法识别，已按 normal 处理（可用：普通 / 严格）", risk));
      }
    }
    const std::string specs = cell(row, Column::Specs);
    if (!specs.empty()) append_specs(draft.specs, specs);
    const std::string forbidden = cell(row, Column::ForbiddenWords);
    if (!forbidden.empty()) append_list_items(draft.forbidden_words, forbidden, false);
    const std::string hashtags = cell(row, Column::Hashtags);
    if (!hashtags.empty()) append_list_items(draft.hashtags, hashtags, true);
    const std::string points = cell(row, Column::Point);
    if (!points.empty()) add_points(draft, points, line, row);
  }

 private:
  std::string cell(const TableRow& row, Column column) const {
    const auto index = columns_[static_cast<std::size_t>(column)];
    if (!index || *index >= row.cells.size()) return {};
    return std::string(trim_unicode_whitespace(row.cells[*index]));
  }

  std::size_t draft_named(const std::string& name) {
    auto [found, added] = draft_by_lowered_name_.try_emplace(to_lower_unicode(name), preview_.products.size());
    if (added) {
      ProductDraft draft;
      draft.name = name;
      preview_.products.push_back(std::move(draft));
    }
    return found->second;
  }

  void add_points(ProductDraft& draft, const std::string& cell_text, std::int64_t line, const TableRow& row) {
    std::string kind;
    const std::string kind_cell = cell(row, Column::Kind);
    if (!kind_cell.empty()) {
      if (auto known = lookup_value_word(kKindWords, kind_cell)) {
        kind = *known;
      } else {
        warn(line, fmt::format("卖点类型「{}」无法识别，已按 feature 处理（可用：功能 / 利益 / 背书 / 优惠）", kind_cell));
      }
    }
    const std::string evidence = cell(row, Column::Evidence);
    PointTexts texts = check_point_texts(cell_text, true);
    for (const auto& skipped : texts.skipped) {
      warn(line, fmt::format("卖点「{}」已跳过：{}", skipped.text, skipped.reason));
    }
    if (texts.accepted.size() >= 2 && !evidence.empty()) {
      warn(line, "一格里有多条卖点时，「依据」无法对应到具体哪条，已忽略；请改成一行一条卖点");
    }
    for (const auto& text : texts.accepted) {
      const std::string key = point_dedupe_key(text);
      const bool repeated = std::any_of(draft.points.begin(), draft.points.end(),
                                        [&](const ProductPointDraft& point) { return point_dedupe_key(point.text) == key; });
      if (repeated) {
        warn(line, fmt::format("卖点「{}」与前面重复，已跳过", text));
        continue;
      }
      draft.points.push_back({text, texts.accepted.size() == 1 ? evidence : std::string(), kind});
    }
  }

  void warn(std::int64_t row, std::string message) { preview_.warnings.push_back({row, std::move(message)}); }

  std::array<std::optional<std::size_t>, static_cast<std::size_t>(Column::Count)> columns_;
  ProductCsvPreview& preview_;
  std::unordered_map<std::string, std::size_t> draft_by_lowered_name_;
  std::optional<std::size_t> current_;
};

// The text to parse and its encoding (none for pasted text).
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

}  // namespace

void to_json(nlohmann::ordered_json& out, const ProductPointDraft& draft) { write_record_json(out, draft); }
void to_json(nlohmann::ordered_json& out, const ProductDraft& draft) { write_record_json(out, draft); }
void to_json(nlohmann::ordered_json& out, const ProductImportWarning& warning) { write_record_json(out, warning); }
void to_json(nlohmann::ordered_json& out, const ProductCsvPreview& preview) { write_record_json(out, preview); }
void to_json(nlohmann::ordered_json& out, const ProductImportResult& result) { write_record_json(out, result); }
void write_json(JsonTextWriter& out, const ProductPointDraft& draft) { write_record_text(out, draft); }
void write_json(JsonTextWriter& out, const ProductDraft& draft) { write_record_text(out, draft); }
void write_json(JsonTextWriter& out, const ProductImportWarning& warning) { write_record_text(out, warning); }
void write_json(JsonTextWriter& out, const ProductCsvPreview& preview) { write_record_text(out, preview); }
void write_json(JsonTextWriter& out, const ProductImportResult& result) { write_record_text(out, result); }

Result<std::pair<std::string, std::string>> read_products_csv_text(const std::string& path) {
  static constexpr std::string_view kExtensions[] = {"csv", "tsv", "txt"};
  QN_TRY(auto file, storyboard_import::check_import_file(path, kExtensions));
  QN_TRY(auto decoded, storyboard_import::decode_import_text(std::move(file.bytes)));
  return std::pair{std::move(decoded.encoding), std::move(decoded.text)};
}

const TableRow* DataRowCursor::next_data_row() {
  while (index_ < rows_.size()) {
    const TableRow& row = rows_[index_++];
    const bool blank = std::all_of(row.cells.begin(), row.cells.end(),
                                   [](const std::string& cell) { return is_blank(cell); });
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
  if (!unknown.empty()) preview.warnings.push_back({0, fmt::format("已忽略无法识别的列：{}", joined(unknown, "、"))});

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
      preview.warnings.push_back({0, fmt::format("第 {} 个商品「{}」提交时会被拒绝：{}", i + 1, preview.products[i].name,
                                                 display_app_error(checked.error()))});
    }
  }
  return preview;
}

AppError prefix_invalid_input(std::string_view label, AppError error) {
  if (!error.is(AppErrorKind::InvalidInput)) return error;
  return AppError::invalid_input(fmt::format("{}：{}", label, error.text));
}

Result<CheckedProductDraft> draft_to_product_input(const ProductDraft& draft) {
  ProductInput input;
  input.name = std::string(trim_unicode_whitespace(draft.name));
  input.brand = draft.brand;
  input.category = draft.category;
  input.price_text = draft.price_text;
  input.tone = draft.tone;
  input.link_text = draft.link_text;
  input.license_note = draft.license_note;
  const std::string_view risk = trim_unicode_whitespace(draft.risk_level);
  if (!risk.empty()) input.risk_level = std::string(risk);
  input.specs = draft.specs;
  input.forbidden_words = draft.forbidden_words;
  input.hashtags = draft.hashtags;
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

Result<std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>> insert_products_with_points(
    database::Database& db, const std::vector<CheckedProductDraft>& products) {
  using Inserted = std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>;
  return db.with_lock([&](database::Connection& c) -> Result<Inserted> {
    QN_TRY(auto tx, database::Transaction::begin(c));
    Inserted inserted;
    inserted.reserve(products.size());
    CatalogueInserter inserter(c);
    for (const auto& product : products) {
      QN_TRY(std::int64_t product_id, inserter.product(product.product));
      std::vector<std::int64_t> point_ids;
      for (const auto& point : product.points) {
        QN_TRY(std::int64_t point_id, inserter.point(product_id, point));
        point_ids.push_back(point_id);
      }
      inserted.emplace_back(product_id, std::move(point_ids));
    }
    QN_CHECK(tx.commit());
    return inserted;
  });
}

Result<ProductImportResult> import_products(AppState& state, const std::vector<ProductDraft>& drafts) {
  if (drafts.empty()) return fail(invalid("没有可导入的商品"));
  if (drafts.size() > kMaxDraftsPerImport) {
    return fail(invalid(fmt::format("一次最多导入 {} 个商品，当前 {} 个", kMaxDraftsPerImport, drafts.size())));
  }
  auto writers = lock_product_writes(state);
  QN_CHECK(ensure_product_capacity(state.db, drafts.size()));
  std::vector<CheckedProductDraft> checked;
  checked.reserve(drafts.size());
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    auto draft = draft_to_product_input(drafts[i]);
    if (!draft) {
      return fail(prefix_invalid_input(
          fmt::format("第 {} 个商品「{}」", i + 1, trim_unicode_whitespace(drafts[i].name)), std::move(draft).error()));
    }
    checked.push_back(std::move(*draft));
  }
  QN_TRY(auto inserted, insert_products_with_points(state.db, checked));
  ProductImportResult result;
  result.products = static_cast<std::int64_t>(inserted.size());
  for (const auto& [product_id, point_ids] : inserted) {
    result.points += static_cast<std::int64_t>(point_ids.size());
    result.product_ids.push_back(product_id);
  }
  return result;
}

DecodeResult<ProductCsvRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductCsvRequest>) {
  return read_record_fields<ProductCsvRequest>(value);
}

DecodeResult<ProductPointDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointDraft>) {
  return read_record_fields<ProductPointDraft>(value);
}

DecodeResult<ProductDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductDraft>) {
  return read_record_fields<ProductDraft>(value);
}

}  // namespace quarnelle
