#pragma once
// Loaders and the insert of works (table project). Like every loader, these
// run on a connection whose lock the caller holds (a service takes it:
// `state.db.with_lock(load_project_row, id)`, or a transaction), so several of
// them can read one moment of the database.

#include <cstdint>
#include <optional>

#include "database/connection.h"
#include "services/projects/project_input.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live work with the id, or none; callers word their own NotFound. A
// stored value that cannot be read fails it, in Chinese naming the work.
Result<std::optional<Project>> load_project_row(database::Connection& connection, std::int64_t project_id);

// The same for a person to see: a value that cannot be read is left unknown
// and named in the work's `unreadable` (project_records.h).
Result<std::optional<Project>> load_readable_project_row(database::Connection& connection, std::int64_t project_id);

// Inserts a work with the defaults filled in (genre, summary, art style, style
// prompt and sample empty, word goal 0, status "草稿", content type "novel",
// no cover); checks nothing. Answers the new id. Every way of creating a work
// goes through it.
Result<std::int64_t> insert_project_row(database::Connection& connection, const ProjectInput& input);

}  // namespace quarnelle
