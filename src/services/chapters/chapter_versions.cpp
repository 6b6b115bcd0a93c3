#include "services/chapters/chapter_versions.h"

#include <fmt/format.h>

#include "database/row_reader.h"
#include "database/statement.h"
#include "services/chapters/chapter_text_replace.h"
#include "services/chapters/chapters.h"
#include "database/query_by_id.h"
#include "database/sql_exec.h"

namespace quarnelle {
namespace {

AppError version_not_found(std::int64_t id) { return AppError::not_found(fmt::format("版本 '{}' 不存在", id)); }

Result<ChapterVersion> map_version_row(const database::Row& row) {
  ChapterVersion v;
  database::RowReader columns(row);
  QN_CHECK(columns.read(v.id, v.chapter_id, v.title, v.content, v.word_count, v.source, v.created_at));
  return v;
}

Result<ChapterVersionMeta> map_version_meta_row(const database::Row& row) {
  ChapterVersionMeta v;
  database::RowReader columns(row);
  QN_CHECK(columns.read(v.id, v.chapter_id, v.title, v.word_count, v.source, v.created_at));
  return v;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ChapterVersion& v) {
  out = {{"id", v.id},
         {"chapter_id", v.chapter_id},
         {"title", v.title},
         {"content", v.content},
         {"word_count", v.word_count},
         {"source", v.source},
         {"created_at", v.created_at}};
}

void to_json(nlohmann::ordered_json& out, const ChapterVersionMeta& v) {
  out = {{"id", v.id},         {"chapter_id", v.chapter_id}, {"title", v.title}, {"word_count", v.word_count},
         {"source", v.source}, {"created_at", v.created_at}};
}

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
  return database::load_row_by_id(connection, "id, chapter_id, title, content, word_count, source, created_at",
                                  "FROM chapter_version WHERE id = ?1", version_id, map_version_row);
}

Result<ChapterVersion> get_chapter_version(AppState& state, std::int64_t version_id) {
  QN_TRY(auto version, state.db.with_lock(load_chapter_version_row, version_id));
  if (!version) return fail(version_not_found(version_id));
  return std::move(*version);
}

Result<std::vector<ChapterVersionMeta>> list_chapter_versions(AppState& state, std::int64_t chapter_id) {
  return state.db.with_lock([&](database::Connection& c) {
    return database::load_rows_by_id(c, "id, chapter_id, title, word_count, source, created_at",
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
