#include "services/storyboard/shot_picture_state.h"

#include "database/live_column.h"
#include "database/live_column.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "database/transaction.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

struct ShotPicture {
  std::optional<std::string> image_path;
  std::string image_prompt;
  std::optional<std::string> seed;
};

Result<std::optional<ShotPicture>> query_shot_picture(database::Connection& c, std::int64_t shot_id) {
  QN_TRY(auto statement,
         c.prepare("SELECT image_path, image_prompt, seed FROM storyboard_shot WHERE id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(statement.bind(1, shot_id));
  return database::first_row(statement, [](const database::Row& row) -> Result<ShotPicture> {
    ShotPicture picture;
    QN_CHECK(database::RowReader(row).read(picture.image_path, picture.image_prompt, picture.seed));
    return picture;
  });
}

Result<bool> has_live_candidate(database::Connection& c, std::int64_t shot_id, std::string_view path) {
  QN_TRY(auto statement,
         c.prepare("SELECT 1 FROM shot_image WHERE shot_id = ?1 AND path = ?2 AND deleted_at IS NULL LIMIT 1"));
  QN_CHECK(statement.bind_all(shot_id, path));
  return statement.step();
}

}  // namespace

Result<std::int64_t> save_shot_image_candidate(AppState& state, const ShotImageCandidate& in) {
  return state.db.with_lock([&](database::Connection& c) -> Result<std::int64_t> {
    QN_TRY(auto transaction, database::Transaction::begin(c, database::TransactionBehavior::Immediate));
    QN_TRY(auto shot, query_shot_picture(c, in.shot_id));
    if (!shot) return fail(shot_not_found(in.shot_id));
    if (in.make_current && shot->image_path && !is_blank(*shot->image_path)) {
      QN_TRY(bool recorded, has_live_candidate(c, in.shot_id, *shot->image_path));
      if (!recorded) {
        QN_CHECK(execute_bound(c,
                               "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed) "
                               "VALUES (?1, ?2, 'ai', ?3, ?4)",
                               in.shot_id, *shot->image_path, shot->image_prompt, shot->seed));
      }
    }
    QN_TRY(auto existing, load_shot_image_by_path(c, in.shot_id, in.path));
    std::int64_t candidate_id = 0;
    if (existing) {
      candidate_id = existing->id;
    } else {
      QN_TRY(candidate_id, insert_bound(c,
                                        "INSERT INTO shot_image (shot_id, path, source, prompt_snapshot, seed, "
                                        "provider_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                        in.shot_id, in.path, in.source, in.prompt_snapshot, in.seed,
                                        in.provider_id));
    }
    if (in.make_current) {
      QN_CHECK(execute_bound(c,
                             "UPDATE storyboard_shot SET image_path = ?2, status = 'done', seed = ?3, "
                             "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                             in.shot_id, in.path, in.seed));
    }
    QN_CHECK(transaction.commit());
    return candidate_id;
  });
}

void set_shot_status(AppState& state, std::int64_t shot_id) {
  auto shot = state.db.with_lock(load_storyboard_shot, shot_id);
  if (shot && *shot && (*shot)->image_path && !is_blank(*(*shot)->image_path)) return;
  (void)database::update_live_column(state.db, {"storyboard_shot", "status"}, shot_id, "failed");
}

}  // namespace quarnelle
