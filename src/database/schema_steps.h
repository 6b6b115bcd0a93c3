#pragma once
// The migration steps (internal to the migrator). Step N turns a file of
// version N into version N + 1; the runner (schema.cpp) wraps each step in a
// transaction and writes the version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"
#include "shared/app_error.h"

namespace quarnelle::database {

struct MigrationStep {
  // Logged before the step runs.
  const char* log_text;
  // Statement text run first as one batch (may be empty).
  const char* sql;
  // Further work after `sql`; answers the line to log after the commit.
  Result<std::optional<std::string>> (*convert)(Connection&);
};

// How many steps there are: the version of a file that took them all.
extern const std::int32_t kMigrationStepCount;

// The step that starts at `from_version` (0 .. kMigrationStepCount - 1).
const MigrationStep& migration_step(std::int32_t from_version);

// Adds `column` with `definition` to `table` unless the table already has a
// column of that name. The names are constants of the migrator, inserted
// unquoted; never pass outside text.
Status add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                             std::string_view definition);

// The host word of the video relay service whose providers step 30 marks.
inline constexpr const char* kNewApiRelayHostWord = "newapi";

}  // namespace quarnelle::database
