#pragma once
// Chapters of a work: reading them, the appending insert, the editing
// operations and the outline import. Their loaders are chapter_queries.h;
// versions are chapter_versions.h.
// Every word count written here is `count_words` of the chapter text.
//
// Thread-safety: callable from any thread; each step takes the database lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "database/connection.h"
#include "database/database.h"
#include "database/statement.h"
#include "services/chapters/chapter_input.h"
#include "services/chapters/chapter_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// NotFound "章节 '{}' 不存在": the answer for a chapter id no live chapter has.
AppError chapter_not_found(std::int64_t chapter_id);
// InvalidInput "章节标题不能为空" for a blank title.
Status require_chapter_title(std::string_view title);

// The work's live chapters by order_index, then id; a row that cannot be
// read is left out and logged (readable_rows.h).
Result<std::vector<Chapter>> list_chapters(database::Database& db, std::int64_t project_id);

// NotFound "章节 '{}' 不存在" when no live chapter has the id.
Result<Chapter> get_chapter(AppState& state, std::int64_t chapter_id);

// The chapter insert, prepared once for any number of chapters (an import
// writes thousands in one transaction). Use under the lock, within one scope.
class ChapterInserter {
 public:
  static Result<ChapterInserter> prepare(database::Connection& connection);
  // Inserts one chapter; answers its id.
  struct Row {
    std::int64_t project_id = 0;
    std::string_view volume;
    std::string_view title;
    std::string_view content;
    std::int64_t word_count = 0;
    std::int64_t order_index = 0;
    std::string_view outline;
  };
  Result<std::int64_t> insert(const Row& row);

 private:
  ChapterInserter(database::Connection& connection, database::Statement statement)
      : connection_(&connection), statement_(std::move(statement)) {}
  database::Connection* connection_;
  database::Statement statement_;
};

// The appending insert on a connection whose lock the caller holds: the given
// order index, else one past the work's last live chapter (0 for the first).
Result<std::int64_t> insert_chapter_row(database::Connection& connection, const ChapterInput& input,
                                        std::int64_t word_count);
// The same under one holding of the lock, so concurrent appends to one work get
// distinct positions.
Result<std::int64_t> insert_chapter(AppState& state, const ChapterInput& input, std::int64_t word_count);

// Refuses a blank title ("章节标题不能为空"); the work is not checked.
Result<std::int64_t> create_chapter(AppState& state, const ChapterInput& input);
// Replaces volume, title, content and outline (absent ones become empty) and
// the word count; the order index only when given. The chapter never moves to
// another work. NotFound "章节 '{}' 不存在".
Status update_chapter(AppState& state, std::int64_t chapter_id, const ChapterInput& input);
// The write on a connection whose lock the caller holds; the title is not checked.
Status update_chapter_row(database::Connection& connection, std::int64_t chapter_id, const ChapterInput& input);
// The columns one edit names; each absent one keeps what is stored.
struct ChapterEdit {
  std::optional<std::string> volume;
  std::optional<std::string> title;
  std::optional<std::string> outline;
  std::optional<std::int64_t> order_index;
};
// Writes the given columns only, in one statement, so a text saved meanwhile
// stays (the text and its word count are never touched). A given title that
// is blank is refused ("章节标题不能为空"). NotFound "章节 '{}' 不存在".
Status edit_chapter(AppState& state, std::int64_t chapter_id, const ChapterEdit& edit);
// Stores the text and its word count; answers the count. NotFound "章节 '{}' 不存在".
Result<std::int64_t> save_chapter_content(AppState& state, std::int64_t chapter_id, std::string_view content);
// The same on a connection whose lock the caller holds (inside its transaction).
Result<std::int64_t> save_chapter_content_row(database::Connection& connection, std::int64_t chapter_id,
                                              std::string_view content);
// Soft delete; the versions stay.
Status delete_chapter(AppState& state, std::int64_t chapter_id);

// Appends the chapters of an outline (chapter_outline.h), each its own insert;
// InvalidInput "未能从大纲解析出任何章节" when it names none. Answers the count.
Result<std::int64_t> create_chapters_from_outline(AppState& state, std::int64_t project_id, std::string_view outline);

}  // namespace quarnelle
