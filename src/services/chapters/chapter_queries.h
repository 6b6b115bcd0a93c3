#pragma once
// Loaders of chapters, on a connection whose lock the caller holds (the
// services in chapters.h take it). Live rows only. The strict loaders answer
// a row they cannot read with a Database error that names its work and
// chapter in Chinese.

#include <cstdint>
#include <optional>
#include <vector>

#include "database/connection.h"
#include "services/chapters/chapter_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live chapter with the id, or none.
Result<std::optional<Chapter>> load_chapter_row(database::Connection& connection, std::int64_t chapter_id);

// The work's live chapters by order_index, then id (the work itself is not
// looked at).
Result<std::vector<Chapter>> load_project_chapters(database::Connection& connection, std::int64_t project_id);

// The same list for a person to read: a value that cannot be read is left
// unknown and named in the chapter's `unreadable` (chapter_records.h).
Result<std::vector<Chapter>> load_readable_project_chapters(database::Connection& connection, std::int64_t project_id);

}  // namespace quarnelle
