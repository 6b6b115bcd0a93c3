#pragma once
// The one way each record of a work is read: one SELECT with one bound id under
// a short holding of the database lock, live rows only (`deleted_at IS NULL`
// on the rows returned, not on their parent), in a fixed order. Also the
// project insert every way of creating a work goes through.
//
// Several loaders called one after another each take the lock on their own, so
// the records may come from different moments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "database/connection.h"
#include "database/records/film_records.h"
#include "database/records/product_records.h"
#include "database/records/project_records.h"
#include "database/records/storyboard_records.h"
#include "services/compliance/compliance_ignore_record.h"
#include "services/project/project_input.h"
#include "services/story_bible_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// None when no live project has the id; callers choose their NotFound text.
Result<std::optional<Project>> load_project_row(AppState& state, std::int64_t project_id);

// By order_index, then id.
Result<std::vector<Chapter>> load_project_chapters(AppState& state, std::int64_t project_id);
// By id.
Result<std::vector<Character>> load_project_characters(AppState& state, std::int64_t project_id);
// By id.
Result<std::vector<Worldbuilding>> load_project_worldbuilding(AppState& state, std::int64_t project_id);
// By order_index, then id.
Result<std::vector<Timeline>> load_project_timeline(AppState& state, std::int64_t project_id);

// By id.
Result<std::vector<FilmVariant>> load_project_film_variants(AppState& state, std::int64_t project_id);
// The shots of a chapter, by order_index, then id.
Result<std::vector<StoryboardShot>> load_chapter_shots(AppState& state, std::int64_t chapter_id);
// The image candidates of a shot, by id.
Result<std::vector<ShotImage>> load_shot_images(AppState& state, std::int64_t shot_id);
// None when no live product has the id.
Result<std::optional<Product>> load_product_row(AppState& state, std::int64_t product_id);
// By order_index, then id.
Result<std::vector<ProductPoint>> load_product_points(AppState& state, std::int64_t product_id);
// By id.
Result<std::vector<ComplianceIgnore>> load_compliance_ignores(AppState& state, std::int64_t project_id);

// Inserts a work with the defaults filled in (genre, summary, art style, style
// prompt and sample empty, word goal 0, status "草稿", content type "novel",
// no cover); checks nothing. Answers the new id.
Result<std::int64_t> insert_project(AppState& state, const ProjectInput& input);
// The same on a connection whose lock the caller holds (inside a transaction).
Result<std::int64_t> insert_project_row(database::Connection& connection, const ProjectInput& input);

// The text trimmed of white space, or none when nothing is left.
std::optional<std::string> non_empty_trimmed(std::string_view text);

}  // namespace quarnelle
