#pragma once
// The bound product of a product work and the fact constraints that chapter
// writing and the product storyboard put into their prompts: the product's
// facts become the only source the model may use, written as a 【商品】 block
// in front of the user message, with the rules at the end of the system
// message. A work, product or point list that cannot be read counts as not
// bound (with a warning); nothing here reports an error.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/state.h"
#include "services/ai/chat_messages.h"
#include "services/products/product_records.h"

namespace quarnelle::content_type {

struct BoundProduct {
  Product product;
  // The product's enabled selling points by order_index, then id; the n-th
  // (from 1) is the point the prompt numbers n.
  std::vector<ProductPoint> points;
};

// The live product bound to a live work whose content type is exactly
// "product"; none otherwise. Never fails.
std::optional<BoundProduct> load_bound_product(AppState& state, std::int64_t project_id);

// Appends the constraint rules (with rule ④ on `point_index` when asked) to
// the first system message and puts the product block in front of the first
// user message.
void build_product_fact_constraints(ai::ChatMessages& messages, const BoundProduct& bound, bool point_index_rule);

}  // namespace quarnelle::content_type
