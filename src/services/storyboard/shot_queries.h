#pragma once
// Loaders of storyboard shots and their candidate pictures, on a connection
// whose lock the caller holds (inside its transaction, or through
// `state.db.with_lock(load_chapter_shots, chapter_id)`). Live rows only. The
// services that take the lock are shot_store.h and shot_image_candidates.h.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/statement.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// The live shot, or none; callers word their own NotFound.
Result<std::optional<StoryboardShot>> load_storyboard_shot(database::Connection& connection, std::int64_t shot_id);

// The chapter's live shots, by order_index, then id (the chapter itself is not
// looked at).
Result<std::vector<StoryboardShot>> load_chapter_shots(database::Connection& connection, std::int64_t chapter_id);

// The live shots of one chapter after another through one prepared
// statement: for a walk over a work's chapters, where preparing the shot
// query again for every chapter costs more than reading the shots. Lives
// within one holding of the database lock, on that connection.
class ChapterShotsReader {
 public:
  static Result<ChapterShotsReader> prepare(database::Connection& connection);
  // As load_chapter_shots.
  Result<std::vector<StoryboardShot>> load(std::int64_t chapter_id);

 private:
  explicit ChapterShotsReader(database::Statement statement) : statement_(std::move(statement)) {}
  database::Statement statement_;
};

// The same list for a person to read: a shot row that cannot be read is left
// out and logged (readable_rows.h).
Result<std::vector<StoryboardShot>> load_readable_chapter_shots(database::Connection& connection,
                                                                std::int64_t chapter_id);

// The live candidate with the id, or none.
Result<std::optional<ShotImage>> load_shot_image(database::Connection& connection, std::int64_t image_id);

// The shot's live candidates, by id.
Result<std::vector<ShotImage>> load_shot_images(database::Connection& connection, std::int64_t shot_id);

// The newest live candidate of the shot whose path is exactly `path` (no
// trimming, case-sensitive), or none.
Result<std::optional<ShotImage>> load_shot_image_by_path(database::Connection& connection, std::int64_t shot_id,
                                                         std::string_view path);

}  // namespace quarnelle
