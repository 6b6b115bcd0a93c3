#include "services/chapters/chapters.h"

#include <fmt/format.h>

#include "database/live_row_update.h"
#include "database/query_by_id.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "services/chapters/chapter_outline.h"
#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

std::int64_t word_count_of(std::string_view text) { return static_cast<std::int64_t>(count_words(text)); }

}  // namespace

AppError chapter_not_found(std::int64_t id) { return AppError::not_found(chapter_not_found_text(id)); }

Status require_chapter_title(std::string_view title) {
  if (is_blank(title)) return fail(AppError::invalid_input("章节标题不能为空"));
  return {};
}

Result<std::vector<Chapter>> list_chapters(database::Database& db, std::int64_t project_id) {
  return db.with_lock(load_readable_project_chapters, project_id);
}

Result<Chapter> get_chapter(AppState& state, std::int64_t chapter_id) {
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, chapter_id));
  if (!chapter) return fail(chapter_not_found(chapter_id));
  return std::move(*chapter);
}

Result<ChapterInserter> ChapterInserter::prepare(database::Connection& connection) {
  QN_TRY(database::Statement statement,
         connection.prepare("INSERT INTO chapter (project_id, volume, title, content, word_count, order_index, "
                            "outline) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  return ChapterInserter(connection, std::move(statement));
}

Result<std::int64_t> ChapterInserter::insert(const Row& row) {
  using database::BorrowedText;
  QN_CHECK(statement_.reset());
  // The texts are bound without a copy (a novel's chapters are many
  // megabytes) and let go of before this returns.
  QN_CHECK(statement_.bind_all(row.project_id, BorrowedText{row.volume}, BorrowedText{row.title},
                               BorrowedText{row.content}, row.word_count, row.order_index, BorrowedText{row.outline}));
  const Status ran = statement_.run();
  QN_CHECK(statement_.clear_bindings());
  QN_CHECK(ran);
  return connection_->last_insert_rowid();
}

Result<std::int64_t> insert_chapter_row(database::Connection& c, const ChapterInput& input, std::int64_t word_count) {
  QN_TRY(std::int64_t order_index, database::order_index_or_next(c, "chapter", input.project_id, input.order_index));
  QN_TRY(ChapterInserter inserter, ChapterInserter::prepare(c));
  return inserter.insert({.project_id = input.project_id,
                          .volume = input.volume ? std::string_view(*input.volume) : std::string_view(),
                          .title = input.title,
                          .content = input.content ? std::string_view(*input.content) : std::string_view(),
                          .word_count = word_count,
                          .order_index = order_index,
                          .outline = input.outline ? std::string_view(*input.outline) : std::string_view()});
}

Result<std::int64_t> insert_chapter(AppState& state, const ChapterInput& input, std::int64_t word_count) {
  return state.db.with_lock(
      [&](database::Connection& c) -> Result<std::int64_t> { return insert_chapter_row(c, input, word_count); });
}

Result<std::int64_t> create_chapter(AppState& state, const ChapterInput& input) {
  QN_CHECK(require_chapter_title(input.title));
  return insert_chapter(state, input, word_count_of(input.content.value_or("")));
}

Status update_chapter_row(database::Connection& connection, std::int64_t chapter_id, const ChapterInput& input) {
  std::string content = input.content.value_or("");
  QN_TRY(auto changed, execute_bound(connection,
                                     "UPDATE chapter SET volume = ?2, title = ?3, content = ?4, word_count = ?5, "
                                     "outline = ?6, order_index = COALESCE(?7, order_index), "
                                     "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                     chapter_id, input.volume.value_or(""), input.title, content,
                                     word_count_of(content), input.outline.value_or(""), input.order_index));
  if (changed == 0) return fail(chapter_not_found(chapter_id));
  return {};
}

Status update_chapter(AppState& state, std::int64_t chapter_id, const ChapterInput& input) {
  QN_CHECK(require_chapter_title(input.title));
  return state.db.with_lock(update_chapter_row, chapter_id, input);
}

Status edit_chapter(AppState& state, std::int64_t chapter_id, const ChapterEdit& edit) {
  if (edit.title) QN_CHECK(require_chapter_title(*edit.title));
  database::LiveRowUpdate update("chapter");
  update.set_given("volume", edit.volume);
  update.set_given("title", edit.title);
  update.set_given("outline", edit.outline);
  update.set_given("order_index", edit.order_index);
  return require_changed(update.run(state.db, chapter_id), chapter_not_found(chapter_id));
}

Result<std::int64_t> save_chapter_content_row(database::Connection& connection, std::int64_t chapter_id,
                                              std::string_view content) {
  std::int64_t words = word_count_of(content);
  QN_TRY(auto changed, execute_bound(connection,
                                     "UPDATE chapter SET content = ?2, word_count = ?3, "
                                     "updated_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL",
                                     chapter_id, content, words));
  if (changed == 0) return fail(chapter_not_found(chapter_id));
  return words;
}

Result<std::int64_t> save_chapter_content(AppState& state, std::int64_t chapter_id, std::string_view content) {
  return state.db.with_lock(save_chapter_content_row, chapter_id, content);
}

Status delete_chapter(AppState& state, std::int64_t chapter_id) {
  return execute_expecting_change(
      state.db, chapter_not_found(chapter_id),
      "UPDATE chapter SET deleted_at = datetime('now', 'localtime') WHERE id = ?1 AND deleted_at IS NULL", chapter_id);
}

Result<std::int64_t> create_chapters_from_outline(AppState& state, std::int64_t project_id, std::string_view outline) {
  std::vector<OutlineChapter> entries = parse_chapter_outline(outline);
  if (entries.empty()) return fail(AppError::invalid_input("未能从大纲解析出任何章节"));
  std::int64_t created = 0;
  for (OutlineChapter& entry : entries) {
    ChapterInput input{.project_id = project_id,
                       .volume = std::move(entry.volume),
                       .title = std::move(entry.title),
                       .content = std::nullopt,
                       .outline = std::move(entry.outline),
                       .order_index = std::nullopt};
    QN_CHECK(insert_chapter(state, input, 0));
    ++created;
  }
  return created;
}

}  // namespace quarnelle
