/*
 * Turns the product bound to a work into prompt text. load_bound_product follows the work's row to
 * the product's row and then to its points, each read under its own lock, and gives a value only
 * when all three are there. build_product_fact_constraints then edits a finished message list in
 * place, so it has to run after the type's own builder. The rule texts and the block depend on
 * each other through the 【商品】 heading and the numbering of the points.
 */
#include "services/content_type/product_facts.h"

#include <fmt/format.h>

#include "services/content_type/prompt_inputs.h"
#include "services/projects/project_queries.h"
#include "services/products/product_queries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle::content_type {
namespace {

// Opens with a blank line because it is appended straight to the end of the system text.
constexpr std::string_view kConstraintRules =
    "\n\n【商品事实约束】本作品已绑定商品，用户消息开头的【商品】是唯一的事实来源：\n"
    "① 只使用【商品】中的事实（名称、品牌、参数、卖点及其依据、价格），不新增【商品】里没有的参数、功效、数据、检测 / 认证 / 专利、销量或对比说法；\n"
    "② 不得出现【商品】列出的商品级禁用词；\n"
    "③ 【商品】写了品牌语气时，按品牌语气写。";
// Numbered ④ to continue ① to ③, so it only reads properly after kConstraintRules.
constexpr std::string_view kPointIndexRule =
    "\n④ 每个分镜元素额外输出字段 point_index：本镜在讲【商品】卖点列表里的哪一条，就填那一条的编号（整数，从 1 开始）；不对应某一条卖点的镜填 null。";

void warn(std::string_view text) { module_logger("quarnelle_lib::services::content_type")->warn("{}", text); }

std::string product_block(const BoundProduct& bound) {
  const Product& p = bound.product;
  std::string block = "【商品】（本作品绑定的商品资料，是唯一的事实来源）";
  // A blank value drops the whole line, so no label appears without a fact behind it.
  auto line = [&](std::string_view label, std::string_view value) {
    if (auto text = trimmed_text(value); !text.empty()) block += fmt::format("\n{}：{}", label, text);
  };
  line("名称", p.name);
  line("品牌", p.brand);
  line("品类", p.category);
  line("价格 / 促销", p.price_text);
  std::vector<std::string> specs;
  for (const auto& spec : p.specs) {
    // A spec is left out only when both sides are blank; a key without a value still gives its
    // line.
    if (is_blank(spec.key) && is_blank(spec.value)) continue;
    specs.push_back(fmt::format("- {}：{}", trimmed_text(spec.key), trimmed_text(spec.value)));
  }
  if (!specs.empty()) block += fmt::format("\n参数：\n{}", fmt::join(specs, "\n"));
  if (!bound.points.empty()) {
    block += "\n卖点（编号即 point_index）：";
    for (std::size_t i = 0; i < bound.points.size(); ++i) {
      // No point is skipped here, not even a blank one, so number n stays bound.points[n - 1].
      block += fmt::format("\n{}. {}", i + 1, trimmed_text(bound.points[i].text));
      if (auto evidence = trimmed_text(bound.points[i].evidence); !evidence.empty())
        block += fmt::format("（依据：{}）", evidence);
    }
  } else {
    block += "\n卖点：（无启用的卖点）";
  }
  std::vector<std::string> forbidden;
  for (const auto& word : p.forbidden_words)
    if (!is_blank(word)) forbidden.push_back(trimmed_text(word));
  if (!forbidden.empty()) block += fmt::format("\n商品级禁用词（不得出现）：{}", fmt::join(forbidden, "、"));
  line("品牌语气", p.tone);
  return block;
}

}  // namespace

std::optional<BoundProduct> load_bound_product(AppState& state, std::int64_t project_id) {
  auto project = state.db.with_lock(load_project_row, project_id);
  if (!project) {
    warn(fmt::format("商品块注入：读取作品 {} 失败，按未绑商品处理：{}", project_id, display_app_error(project.error())));
    return std::nullopt;
  }
  if (!*project || (*project)->content_type != "product" || !(*project)->product_id) return std::nullopt;
  const std::int64_t product_id = *(*project)->product_id;
  auto product = state.db.with_lock(load_product_row, product_id);
  if (!product) {
    warn(fmt::format("商品块注入：读取商品 {} 失败，按未绑商品处理：{}", product_id, display_app_error(product.error())));
    return std::nullopt;
  }
  // A product row that is absent, unlike a failed read, ends here without a warning.
  if (!*product) return std::nullopt;
  auto points = state.db.with_lock(load_product_points, product_id);
  if (!points) {
    warn(fmt::format("商品块注入：读取商品 {} 的卖点失败，按未绑商品处理：{}", product_id,
                     display_app_error(points.error())));
    return std::nullopt;
  }
  BoundProduct bound{std::move(**product), {}};
  // Disabled points go before numbering: of A, B (disabled) and C, C becomes number 2.
  for (auto& point : *points)
    if (point.enabled) bound.points.push_back(std::move(point));
  return bound;
}

void build_product_fact_constraints(ai::ChatMessages& messages, const BoundProduct& bound, bool point_index_rule) {
  for (auto& message : messages) {
    // Without a system message the rules are silently left out; the user loop below behaves the
    // same way.
    if (message.role != "system") continue;
    message.content += kConstraintRules;
    if (point_index_rule) message.content += kPointIndexRule;
    break;
  }
  for (auto& message : messages) {
    if (message.role != "user") continue;
    // The block has to come first, since the rules point the model to the start of the user
    // message.
    message.content = fmt::format("{}\n\n{}", product_block(bound), message.content);
    break;
  }
}

}  // namespace quarnelle::content_type
