#pragma once
// Which work a live record belongs to, for the checks that keep a caller
// bound to some works away from the records of the others: one small query
// per record, none when the record is missing or deleted.
//
// Thread-safety: each function takes the database lock for its own query.

#include <cstdint>
#include <optional>

#include "database/database.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ShotPlace {
  std::int64_t project_id = 0;
  std::int64_t chapter_id = 0;
};

Result<bool> live_project_exists(database::Database& db, std::int64_t project_id);
Result<std::optional<std::int64_t>> live_chapter_work(database::Database& db, std::int64_t chapter_id);
Result<std::optional<ShotPlace>> live_shot_place(database::Database& db, std::int64_t shot_id);
Result<std::optional<std::int64_t>> live_character_work(database::Database& db, std::int64_t character_id);
Result<std::optional<std::int64_t>> live_worldbuilding_work(database::Database& db, std::int64_t entry_id);
Result<std::optional<std::int64_t>> live_timeline_work(database::Database& db, std::int64_t event_id);
// A saved version is never deleted on its own: any stored one answers.
Result<std::optional<std::int64_t>> chapter_version_chapter(database::Database& db, std::int64_t version_id);
Result<std::optional<std::int64_t>> live_shot_image_shot(database::Database& db, std::int64_t image_id);

}  // namespace quarnelle
