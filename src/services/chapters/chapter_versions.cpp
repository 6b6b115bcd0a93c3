#include "services/chapters/chapter_versions.h"

#include <fmt/format.h>

#include "database/query_by_id.h"
#include "database/record_row.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "services/chapters/chapter_text_replace.h"
#include "services/chapters/chapters.h"
#include "shared/record_json.h"

namespace quarnelle {
namespace {

AppError version_not_found(std::int64_t id) { return AppError::not_found(fmt::format("版本 '{}' 不存在", id)); }

Result<ChapterVersion> map_version_row(const database::Row& row) {
  return database::read_record_columns<ChapterVersion>(row);
}

Result<ChapterVersionMeta> map_version_meta_row(const database::Row& row) {
  return database::read_record_columns<ChapterVersionMeta>(row);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ChapterVersion& v) { write_record_json(out, v); }

void to_json(nlohmann::ordered_json& out, const ChapterVersionMeta& v) { write_record_json(out, v); }

Result<std::int64_t> insert_chapter_version(AppState& state, std::int64_t chapter_id, std::string_view title,
                                            std::string_view content, std::int64_t word_count,
                                            std::string_view source) {
  return insert_locked(state.db,
                       "INSERT INTO chapter_version (chapter_id, title, content, word_count, source) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       chapter_id, title, content, word_count, source);
}

Result<std::int64_t> snapshot_chapter(AppState& state, std::int64_t chapter_id, std::string_view source) {
  return state.db.with_lock(snapshot_chapter_row, chapter_id, source);
}

Result<std::int64_t> snapshot_chapter_row(database::Connection& connection, std::int64_t chapter_id,
                                          std::string_view source) {
  QN_TRY(std::uint64_t copied, execute_bound(connection,
                                             "INSERT INTO chapter_version (chapter_id, title, content, word_count, "
                                             "source) SELECT id, title, content, word_count, ?2 FROM chapter "
                                             "WHERE id = ?1 AND deleted_at IS NULL",
                                             chapter_id, source));
  if (copied == 0) return fail(chapter_not_found(chapter_id));
  return connection.last_insert_rowid();
}

Result<std::optional<ChapterVersion>> load_chapter_version_row(database::Connection& connection,
                                                               std::int64_t version_id) {
  return database::load_row_by_id(connection, database::record_columns<ChapterVersion>(),
                                  "FROM chapter_version WHERE id = ?1", version_id, map_version_row);
}

Result<ChapterVersion> get_chapter_version(AppState& state, std::int64_t version_id) {
  QN_TRY(auto version, state.db.with_lock(load_chapter_version_row, version_id));
  if (!version) return fail(version_not_found(version_id));
  return std::move(*version);
}

Result<std::vector<ChapterVersionMeta>> list_chapter_versions(AppState& state, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& c) {
    return database::load_rows_by_id(c, database::record_columns<ChapterVersionMeta>(),
                                     "FROM chapter_version WHERE chapter_id = ?1 ORDER BY id DESC", chapter_id,
                                     map_version_meta_row);
  });
}

Status restore_chapter_version(AppState& state, std::int64_t version_id) {
  QN_TRY(ChapterVersion version, get_chapter_version(state, version_id));
  QN_CHECK(replace_chapter_content_keeping_version(state, version.chapter_id, "manual", version.content));
  return {};
}

Status delete_chapter_version(AppState& state, std::int64_t version_id) {
  return execute_expecting_change(state.db, version_not_found(version_id), "DELETE FROM chapter_version WHERE id = ?1",
                                  version_id);
}

}  // namespace quarnelle
