#pragma once
// Whether a live product has an id.

#include <cstdint>

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle {

// On a connection whose lock the caller holds.
Result<bool> product_exists(database::Connection& connection, std::int64_t product_id);

}  // namespace quarnelle
