// Data rows into product drafts: rows merge by product name, list and spec
// cells are split and deduplicated, risk levels and point kinds are read from
// their words, and every problem becomes a warning on the row's line.
#include "services/products/product_csv_detail.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "services/products/point_input.h"
#include "services/products/point_texts.h"
#include "shared/ascii.h"
#include "shared/unicode.h"

namespace quarnelle::product_csv_detail {
namespace {

using storyboard_import::normalize_header_key;
using storyboard_import::TableRow;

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
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::string& existing) {
      return equals_ignoring_ascii_case(existing, item);
    });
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

}  // namespace

void DraftBuilder::add_row(const TableRow& row) {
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
  for (auto [column, field] :
       {std::pair{Column::Brand, &draft.brand}, std::pair{Column::Category, &draft.category},
        std::pair{Column::PriceText, &draft.price_text}, std::pair{Column::Tone, &draft.tone},
        std::pair{Column::LinkText, &draft.link_text}, std::pair{Column::LicenseNote, &draft.license_note}}) {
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

std::string DraftBuilder::cell(const TableRow& row, Column column) const {
  const auto index = columns_[static_cast<std::size_t>(column)];
  if (!index || *index >= row.cells.size()) return {};
  return std::string(trim_unicode_whitespace(row.cells[*index]));
}

std::size_t DraftBuilder::draft_named(const std::string& name) {
  auto [found, added] = draft_by_lowered_name_.try_emplace(to_lower_unicode(name), preview_.products.size());
  if (added) {
    ProductDraft draft;
    draft.name = name;
    preview_.products.push_back(std::move(draft));
  }
  return found->second;
}

void DraftBuilder::add_points(ProductDraft& draft, const std::string& cell_text, std::int64_t line,
                              const TableRow& row) {
  std::string kind;
  const std::string kind_cell = cell(row, Column::Kind);
  if (!kind_cell.empty()) {
    if (auto known = lookup_value_word(kKindWords, kind_cell)) {
      kind = *known;
    } else {
      warn(line,
           fmt::format("卖点类型「{}」无法识别，已按 feature 处理（可用：功能 / 利益 / 背书 / 优惠）", kind_cell));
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
    const bool repeated = std::any_of(draft.points.begin(), draft.points.end(), [&](const ProductPointDraft& point) {
      return point_dedupe_key(point.text) == key;
    });
    if (repeated) {
      warn(line, fmt::format("卖点「{}」与前面重复，已跳过", text));
      continue;
    }
    draft.points.push_back({text, texts.accepted.size() == 1 ? evidence : std::string(), kind});
  }
}

void DraftBuilder::warn(std::int64_t row, std::string message) {
  preview_.warnings.push_back({row, std::move(message)});
}

}  // namespace quarnelle::product_csv_detail
