#include "services/storyboard/shot_store.h"

#include <fmt/format.h>

#include "database/json_columns.h"
#include "database/row_reader.h"
#include "database/sql_exec.h"
#include "services/projects/chapter_membership.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::string_view kLegacySource = "legacy";

// Compact JSON (no spaces, non-ASCII written as it is).
std::string characters_text(const std::optional<std::vector<std::string>>& characters) {
  return text_list_to_json(characters.value_or(std::vector<std::string>{}))
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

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

Result<std::int64_t> insert_storyboard_shot_row(database::Connection& connection, const StoryboardShotInput& in) {
  const std::string characters = characters_text(in.characters);
  std::int64_t order_index = 0;
  if (in.order_index) {
    order_index = *in.order_index;
  } else {
    QN_TRY(order_index, next_shot_position(connection, in.chapter_id));
  }
  const std::int64_t shot_no = in.shot_no.value_or(order_index + 1);
  std::string source = trimmed_shot_source(in.source);
  if (source.empty()) source = "ai";
  auto text = [](const std::optional<std::string>& value) -> std::string_view {
    return value ? std::string_view(*value) : std::string_view();
  };
  return insert_bound(connection,
                      "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, scene, shot_type, "
                      "characters, action, dialogue, narration, image_prompt, negative_prompt, notes, emotion, camera, "
                      "speaker, angle, composition, lens, lighting, visual_kind, video_prompt, source, point_id) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
                      "?20, ?21, ?22, ?23, ?24)",
                      in.project_id, in.chapter_id, shot_no, order_index, text(in.scene), text(in.shot_type),
                      characters, text(in.action), text(in.dialogue), text(in.narration), text(in.image_prompt),
                      text(in.negative_prompt), text(in.notes), text(in.emotion), text(in.camera), text(in.speaker),
                      text(in.angle), text(in.composition), text(in.lens), text(in.lighting), text(in.visual_kind),
                      text(in.video_prompt), source, in.point_id);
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
  const std::string characters = characters_text(in.characters);
  auto text = [](const std::optional<std::string>& value) { return value.value_or(std::string()); };
  // The legacy guard sits in the statement too: the source may have been read
  // before another writer changed it.
  return execute_expecting_change(
      state.db, shot_not_found(shot_id),
      "UPDATE storyboard_shot SET scene = ?2, shot_type = ?3, characters = ?4, action = ?5, dialogue = ?6, "
      "narration = ?7, image_prompt = ?8, negative_prompt = ?9, notes = ?10, shot_no = COALESCE(?11, shot_no), "
      "emotion = COALESCE(?12, emotion), camera = COALESCE(?13, camera), speaker = COALESCE(?14, speaker), "
      "angle = COALESCE(?15, angle), composition = COALESCE(?16, composition), lens = COALESCE(?17, lens), "
      "lighting = COALESCE(?18, lighting), visual_kind = COALESCE(?19, visual_kind), "
      "video_prompt = COALESCE(?20, video_prompt), point_id = COALESCE(?21, point_id), "
      "source = CASE WHEN source = 'legacy' THEN source ELSE COALESCE(?22, source) END, "
      "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
      shot_id, text(in.scene), text(in.shot_type), characters, text(in.action), text(in.dialogue), text(in.narration),
      text(in.image_prompt), text(in.negative_prompt), text(in.notes), in.shot_no, in.emotion, in.camera, in.speaker,
      in.angle, in.composition, in.lens, in.lighting, in.visual_kind, in.video_prompt, in.point_id, source);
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
