/*
 * Keeps a shot's current picture in step with its recorded candidates. The two are linked by path
 * text: the shot's image_path is compared with the path of its shot_image rows. Listing and
 * switching first call ensure_current_image_candidate, so a picture known from the shot row alone
 * gains a candidate row before the list is read or the path overwritten. Deletion marks the row
 * and picks the replacement in one transaction, asking candidate_file_exists which replacements
 * can still be shown.
 */
#include "services/storyboard/shot_image_candidates.h"

#include <system_error>

#include <fmt/format.h>

#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/transaction.h"
#include "services/storyboard/shot_picture_state.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

AppError candidate_not_found(std::int64_t image_id) { return AppError::not_found(candidate_not_found_text(image_id)); }

// A true answer also means image_path has a value, so callers may dereference it.
bool has_current_picture(const StoryboardShot& shot) { return shot.image_path && !is_blank(*shot.image_path); }

struct DeletedCandidate {
  std::int64_t shot_id = 0;
  // Kept from the row so it can be compared with the shot's image_path once the candidate is
  // marked deleted.
  std::string path;
};

struct CandidateFile {
  std::string path;
  // Written to the shot together with the path, so the shot's seed belongs to the picture it
  // shows.
  std::optional<std::string> seed;
};

// The deletion of `image_id` and the fallback of the shot's current picture,
// on the connection of the caller's transaction. Answers the candidate's shot.
Result<std::int64_t> delete_candidate_rows(database::Connection& c, const std::filesystem::path& data_dir,
                                           std::int64_t image_id) {
  // The deleted_at filter makes a second deletion of the same id a NotFound and keeps the first
  // deletion time.
  QN_TRY(auto lookup, c.prepare("SELECT shot_id, path FROM shot_image WHERE id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(lookup.bind(1, image_id));
  QN_TRY(auto deleted, database::first_row(lookup, [](const database::Row& row) -> Result<DeletedCandidate> {
           DeletedCandidate candidate;
           QN_CHECK(database::RowReader(row).read(candidate.shot_id, candidate.path));
           return candidate;
         }));
  if (!deleted) return fail(candidate_not_found(image_id));
  const std::int64_t shot_id = deleted->shot_id;
  // Marked before the remaining candidates are queried, so that the query's deleted_at filter
  // leaves this one out.
  QN_CHECK(execute_bound(c, "UPDATE shot_image SET deleted_at = datetime('now', 'localtime') WHERE id = ?1", image_id));

  QN_TRY(auto current, c.prepare("SELECT image_path FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(current.bind(1, shot_id));
  QN_TRY(auto image_path, database::first_row(current, database::single_column<std::optional<std::string>>));
  // The outer optional is the shot row, the inner one its nullable column. If the shot is gone,
  // has no picture or shows another one, the shot row is left alone.
  if (!image_path || !*image_path || **image_path != deleted->path) return shot_id;

  // Newest id first. With candidates 4, 7 and 9, deleting the current 9 while the file of 7 is
  // missing makes 4 the current picture.
  QN_TRY(auto remaining, c.prepare("SELECT path, seed FROM shot_image WHERE shot_id = ?1 AND deleted_at IS NULL "
                                   "ORDER BY id DESC"));
  QN_CHECK(remaining.bind(1, shot_id));
  QN_TRY(auto candidates, database::collect_rows(remaining, [](const database::Row& row) -> Result<CandidateFile> {
           CandidateFile file;
           QN_CHECK(database::RowReader(row).read(file.path, file.seed));
           return file;
         }));
  for (const CandidateFile& candidate : candidates) {
    // A candidate without its file is passed over but keeps its row.
    if (!candidate_file_exists(data_dir, candidate.path)) continue;
    QN_CHECK(execute_bound(c,
                           "UPDATE storyboard_shot SET image_path = ?2, status = 'done', seed = ?3, "
                           "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                           shot_id, candidate.path, candidate.seed));
    return shot_id;
  }
  // Reached when no remaining candidate has a file. The seed is cleared with the path because it
  // described the picture that was removed.
  QN_CHECK(execute_bound(c,
                         "UPDATE storyboard_shot SET image_path = NULL, status = 'pending', seed = NULL, "
                         "updated_at = datetime('now', 'localtime') WHERE id = ?1",
                         shot_id));
  return shot_id;
}

}  // namespace

Result<std::vector<ShotImage>> list_shot_images(AppState& state, std::int64_t shot_id) {
  QN_TRY(StoryboardShot shot, get_storyboard_shot(state, shot_id));
  // Has to run before the load below, or a picture recorded by this call would be absent from the
  // returned list.
  QN_CHECK(ensure_current_image_candidate(state, shot));
  return state.db.with_lock(load_shot_images, shot_id);
}

Result<StoryboardShot> set_current_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                              std::int64_t shot_id, std::int64_t image_id) {
  QN_TRY(StoryboardShot shot, get_storyboard_shot(state, shot_id));
  // The update below overwrites image_path, which may be the one place an unrecorded picture's
  // path is kept, so it is recorded first.
  QN_CHECK(ensure_current_image_candidate(state, shot));
  QN_TRY(auto candidate, state.db.with_lock(load_shot_image, image_id));
  if (!candidate) return fail(candidate_not_found(image_id));
  // The candidate was looked up by its id alone, so its owner has to be compared here; otherwise
  // one shot could take another shot's picture.
  if (candidate->shot_id != shot_id) return fail(AppError::invalid_input("该候选图不属于此分镜"));
  if (!candidate_file_exists(data_dir, candidate->path)) {
    return fail(AppError::invalid_input("候选图文件已不存在或路径无效，无法设为当前图"));
  }
  QN_CHECK(update_shot_current_image(state, shot_id, candidate->path, "done", candidate->seed));
  return get_storyboard_shot(state, shot_id);
}

Result<StoryboardShot> delete_shot_image(AppState& state, const std::filesystem::path& data_dir,
                                         std::int64_t image_id) {
  QN_TRY(std::int64_t shot_id, state.db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    // Immediate takes SQLite's write lock at the start, so no other connection can write between
    // the reads and updates in delete_candidate_rows. An error there returns without reaching the
    // commit.
    QN_TRY(auto transaction, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    QN_TRY(std::int64_t owner, delete_candidate_rows(c, data_dir, image_id));
    QN_CHECK(transaction.commit());
    return owner;
  }));
  // Runs after the commit and after the database lock is released, so a failure here does not undo
  // the deletion.
  return get_storyboard_shot(state, shot_id);
}

Result<std::optional<std::string>> current_image_source(AppState& state, const StoryboardShot& shot) {
  if (!has_current_picture(shot)) return std::optional<std::string>();
  QN_TRY(auto candidate, state.db.with_lock(load_shot_image_by_path, shot.id, *shot.image_path));
  return std::optional<std::string>(candidate ? candidate->source : std::string("ai"));
}

Status ensure_current_image_candidate(AppState& state, const StoryboardShot& shot) {
  if (!has_current_picture(shot)) return {};
  QN_TRY(auto recorded, state.db.with_lock(load_shot_image_by_path, shot.id, *shot.image_path));
  // Makes repeated calls harmless: once the path is recorded, later calls add nothing.
  if (recorded) return {};
  ShotImageCandidate candidate;
  candidate.shot_id = shot.id;
  candidate.path = *shot.image_path;
  candidate.source = "ai";
  candidate.prompt_snapshot = shot.image_prompt;
  candidate.seed = shot.seed;
  QN_CHECK(save_shot_image_candidate(state, candidate));
  return {};
}

bool candidate_file_exists(const std::filesystem::path& data_dir, std::string_view stored_path) {
  auto file = join_media_path_checked(data_dir, stored_path);
  if (!file) return false;
  std::error_code ec;
  // The error_code overload reports a file system error as false instead of throwing.
  return std::filesystem::is_regular_file(*file, ec);
}

std::optional<std::filesystem::path> resolve_stored_media_path(const std::filesystem::path& data_dir,
                                                               std::string_view stored_path, std::string_view label) {
  auto file = resolve_media_path(data_dir, stored_path);
  if (file) return std::move(*file);
  module_logger("quarnelle_lib::services::media")
      ->warn("[媒体路径] {}的库内路径 {} 不在媒体产物目录内，已按缺失处理: {}", label, stored_path,
             display_app_error(file.error()));
  return std::nullopt;
}

}  // namespace quarnelle
