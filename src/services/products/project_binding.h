#pragma once
// Binding a product to a product work (or unbinding any work). Binding
// another product unlinks the work's shots from selling points of other
// products, in the same transaction.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/state.h"
#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle {

// True for the content types whose works advertise one bound product.
bool content_type_binds_product(std::string_view content_type);

Status bind_project_product(AppState& state, std::int64_t project_id, std::optional<std::int64_t> product_id);

// Binds (or with none, unbinds) a product; NotFound "商品 '{}' 不存在" for a
// product that is not live. False when no live work had the id.
Result<bool> set_project_product(AppState& state, std::int64_t project_id, std::optional<std::int64_t> product_id);
// The binding's UPDATE alone, on a connection whose lock the caller holds.
Result<bool> set_project_product_row(database::Connection& connection, std::int64_t project_id,
                                     std::optional<std::int64_t> product_id);

}  // namespace quarnelle
