#pragma once
// Loaders of vendor settings (table api_provider), on a connection whose lock
// the caller holds: `db.with_lock(load_api_provider, id)`.

#include <cstdint>
#include <optional>

#include "database/connection.h"
#include "services/providers/provider_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The provider with the id, or none; callers word their own NotFound.
Result<std::optional<ApiProvider>> load_api_provider(database::Connection& connection, std::int64_t provider_id);

}  // namespace quarnelle
