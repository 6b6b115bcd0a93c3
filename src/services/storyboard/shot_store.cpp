#include "services/storyboard/shot_store.h"

#include <fmt/format.h>

#include "database/record_write.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "services/projects/chapter_membership.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/unicode.h"

namespace quarnelle {

// The input writes every column of a shot but its picture's state (written by
// the picture jobs): a column added to the shot's table fails the build here
// until the input carries it too; the statements below then write it.
static_assert(database::writes_every_column<StoryboardShotInput, StoryboardShot>({"image_path", "status", "seed"}),
              "StoryboardShotInput must carry every stored column of StoryboardShot but the picture's state");

namespace {

constexpr std::string_view kLegacySource = "legacy";

std::optional<std::string> non_blank(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

Result<std::int64_t> next_shot_position(database::Connection& connection, std::int64_t chapter_id) {
  QN_TRY(auto statement, connection.prepare("SELECT COALESCE(MAX(order_index), -1) + 1 FROM storyboard_shot "
                                            "WHERE chapter_id = ?1 AND deleted_at IS NULL"));
  QN_CHECK(statement.bind(1, chapter_id));
  QN_CHECK(statement.step());
  return database::single_column<std::int64_t>(statement.row());
}

}  // namespace

std::string trimmed_shot_source(const std::optional<std::string>& source) {
  if (!source) return {};
  return std::string(trim_unicode_whitespace(*source));
}

Status validate_shot_source(const std::optional<std::string>& source) {
  const std::string trimmed = trimmed_shot_source(source);
  if (trimmed.empty()) return {};
  for (std::string_view allowed : kWritableShotSources) {
    if (trimmed == allowed) return {};
  }
  return fail(AppError::invalid_input(
      fmt::format("分镜来源「{}」无效，只能是 {}", trimmed, fmt::join(kWritableShotSources, " / "))));
}

Result<std::int64_t> insert_storyboard_shot_row(database::Connection& connection, const StoryboardShotInput& given) {
  // What the row takes when not given, beyond the columns' own defaults: the
  // next position, a number after it, and the source trimmed.
  StoryboardShotInput in = given;
  if (!in.order_index) {
    QN_TRY(in.order_index, next_shot_position(connection, in.chapter_id));
  }
  if (!in.shot_no) in.shot_no = *in.order_index + 1;
  in.source = non_blank(trimmed_shot_source(given.source));
  QN_TRY(auto statement, connection.prepare(database::insert_sql("storyboard_shot", {}, in)));
  QN_CHECK(database::bind_given_fields(statement, in));
  QN_CHECK(statement.run());
  return connection.last_insert_rowid();
}

Result<std::int64_t> insert_storyboard_shot(AppState& state, const StoryboardShotInput& input) {
  return state.db.with_lock([&](database::Connection& c) { return insert_storyboard_shot_row(c, input); });
}

Result<std::int64_t> create_storyboard_shot(AppState& state, const StoryboardShotInput& input) {
  QN_CHECK(ensure_chapter_in_project(state, input.project_id, input.chapter_id));
  QN_CHECK(validate_shot_source(input.source));
  if (!trimmed_shot_source(input.source).empty()) return insert_storyboard_shot(state, input);
  StoryboardShotInput by_hand = input;
  by_hand.source = "user";
  return insert_storyboard_shot(state, by_hand);
}

Status update_storyboard_shot(AppState& state, std::int64_t shot_id, const StoryboardShotInput& in) {
  QN_CHECK(validate_shot_source(in.source));
  const std::optional<std::string> source = non_blank(trimmed_shot_source(in.source));
  if (source) {
    QN_TRY(auto stored, state.db.with_lock(load_storyboard_shot, shot_id));
    if (stored && stored->source == kLegacySource) {
      return fail(AppError::invalid_input(fmt::format(
          "这是升级前的镜头，来源标记为 legacy（只读，分不清是 AI 还是手写），不能改成「{}」；修改文字时不要传 "
          "source",
          *source)));
    }
  }
  // The texts an edit always writes (an absent one empties it); every other
  // field is written where given. The shot stays in its work, chapter and
  // place; the source is written apart.
  StoryboardShotInput edit = in;
  for (auto* text : {&edit.scene, &edit.shot_type, &edit.action, &edit.dialogue, &edit.narration, &edit.image_prompt,
                     &edit.negative_prompt, &edit.notes}) {
    if (!*text) text->emplace();
  }
  if (!edit.characters) edit.characters.emplace();
  edit.source = source;
  const std::initializer_list<std::string_view> kept = {"project_id", "chapter_id", "order_index", "source"};
  // The legacy guard sits in the statement too: the source may have been read
  // before another writer changed it.
  const std::string sql = fmt::format(
      "UPDATE storyboard_shot SET {}, source = CASE WHEN source = 'legacy' THEN source ELSE COALESCE(:source, source) "
      "END, updated_at = datetime('now', 'localtime') WHERE id = :id AND deleted_at IS NULL",
      database::update_set_list<StoryboardShotInput>(kept));
  const Result<bool> changed = state.db.with_lock([&](database::Connection& c) -> Result<bool> {
    QN_TRY(auto statement, c.prepare(sql));
    QN_CHECK(statement.bind_named("id", shot_id));
    QN_CHECK(database::bind_update_fields(statement, edit, kept));
    QN_CHECK(statement.bind_named("source", edit.source));
    QN_CHECK(statement.run());
    return c.changes() > 0;
  });
  if (!changed) return std::unexpected(changed.error());
  if (!*changed) return fail(shot_not_found(shot_id));
  return {};
}

Status delete_storyboard_shot(AppState& state, std::int64_t shot_id) {
  return execute_expecting_change(state.db, shot_not_found(shot_id),
                                  "UPDATE storyboard_shot SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  shot_id);
}

Result<std::uint64_t> clear_chapter_storyboard_rows(database::Connection& connection, std::int64_t chapter_id) {
  return execute_bound(connection,
                       "UPDATE storyboard_shot SET deleted_at = datetime('now', 'localtime') "
                       "WHERE chapter_id = ?1 AND deleted_at IS NULL",
                       chapter_id);
}

Result<std::uint64_t> clear_chapter_storyboard(AppState& state, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& c) { return clear_chapter_storyboard_rows(c, chapter_id); });
}

Status reorder_storyboard_shots(AppState& state, std::int64_t chapter_id, const std::vector<std::int64_t>& ids) {
  return state.db.with_lock([&](database::Connection& c) -> Status {
    QN_TRY(auto statement, c.prepare("UPDATE storyboard_shot SET order_index = ?2, updated_at = datetime('now', "
                                     "'localtime') WHERE id = ?1 AND chapter_id = ?3 AND deleted_at IS NULL"));
    for (std::size_t position = 0; position < ids.size(); ++position) {
      QN_CHECK(statement.reset());
      QN_CHECK(statement.bind_all(ids[position], static_cast<std::int64_t>(position), chapter_id));
      QN_CHECK(statement.run());
    }
    return {};
  });
}

Result<bool> project_has_images(AppState& state, std::int64_t project_id) {
  return state.db.with_lock([&](database::Connection& c) -> Result<bool> {
    auto count = [&](std::string_view sql) -> Result<std::int64_t> {
      QN_TRY(auto statement, c.prepare(sql));
      QN_CHECK(statement.bind(1, project_id));
      QN_CHECK(statement.step());
      return database::single_column<std::int64_t>(statement.row());
    };
    QN_TRY(std::int64_t portraits,
           count("SELECT COUNT(*) FROM character WHERE project_id = ?1 AND deleted_at IS NULL AND ref_image_path IS "
                 "NOT NULL AND TRIM(ref_image_path) <> ''"));
    if (portraits > 0) return true;
    QN_TRY(std::int64_t shots,
           count("SELECT COUNT(*) FROM storyboard_shot s WHERE s.project_id = ?1 AND s.deleted_at IS NULL AND ( "
                 "EXISTS (SELECT 1 FROM shot_image i WHERE i.shot_id = s.id AND i.deleted_at IS NULL AND i.source = "
                 "'ai') OR (s.image_path IS NOT NULL AND TRIM(s.image_path) <> '' AND NOT EXISTS (SELECT 1 FROM "
                 "shot_image i WHERE i.shot_id = s.id AND i.deleted_at IS NULL)) )"));
    return shots > 0;
  });
}

AppError shot_not_found(std::int64_t shot_id) { return AppError::not_found(shot_not_found_text(shot_id)); }

Result<std::vector<StoryboardShot>> list_storyboard_shots(database::Database& db, std::int64_t chapter_id) {
  return db.with_lock(load_readable_chapter_shots, chapter_id);
}

Result<StoryboardShot> get_storyboard_shot(AppState& state, std::int64_t shot_id) {
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(shot_not_found(shot_id));
  return std::move(*shot);
}

Result<bool> update_shot_current_image(AppState& state, std::int64_t shot_id, const std::optional<std::string>& path,
                                       std::string_view status, const std::optional<std::string>& seed) {
  QN_TRY(auto changed, execute_locked(state.db,
                                      "UPDATE storyboard_shot SET image_path = ?2, status = ?3, seed = ?4, "
                                      "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                      shot_id, path, status, seed));
  return changed > 0;
}

}  // namespace quarnelle
