#pragma once
// The NotFound texts of products and their selling points, one wording for
// every layer that reports a missing one.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace quarnelle {

// "商品 '{id}' 不存在": no live product has the id.
inline std::string product_not_found_text(std::int64_t id) { return fmt::format("商品 '{}' 不存在", id); }

// "卖点 '{id}' 不存在": no live selling point has the id.
inline std::string point_not_found_text(std::int64_t id) { return fmt::format("卖点 '{}' 不存在", id); }

}  // namespace quarnelle
