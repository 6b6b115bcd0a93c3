/*
 * Creates, lists, edits and bins works with SQL run under the database lock. Creation splits on
 * the content type: an ordinary work is one insert after blank style fields are filled from the
 * settings, while a free work gets its row and first chapter in one transaction and is then read
 * back. Binning just sets `deleted_at`, and the updates match rows where it is null, so a binned
 * work answers as if it did not exist.
 */
#include "services/projects/project_service.h"

#include <fmt/format.h>

#include "database/live_column.h"
#include "database/live_row_update.h"
#include "database/readable_rows.h"
#include "database/row_reader.h"
#include "database/settings_store.h"
#include "database/sql_exec.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "services/chapters/chapters.h"
#include "services/projects/free_project_title.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::string_view kFreeContentType = "free";
constexpr std::string_view kFirstFreeChapterTitle = "分镜集 1";

AppError project_not_found(std::int64_t id) { return AppError::not_found(project_not_found_text(id)); }
// Same error kind as the one above with another wording: the three style setters use this text,
// while reading, updating, editing and deleting use the other.
AppError work_not_found(std::int64_t id) { return AppError::not_found(work_not_found_text(id)); }

Status require_title(std::string_view title) {
  if (is_blank(title)) return fail(AppError::invalid_input("书名不能为空"));
  return {};
}

bool is_blank_or_absent(const std::optional<std::string>& text) { return !text || is_blank(*text); }

// A blank field takes the setting's text when the setting holds any; a failed
// read counts as a missing setting.
void fill_from_setting(AppState& state, std::optional<std::string>& field, std::string_view key) {
  // An absent field and one of nothing but whitespace are treated alike; text the caller gave is
  // kept as it is.
  if (!is_blank_or_absent(field)) return;
  auto stored = read_app_config(state.db, key);
  // The tests go from the outside in: the read succeeded, the setting exists, its text is not
  // blank. Only then is `**stored` valid to take; otherwise the field stays as it came and
  // creation goes on without a default.
  if (stored && *stored && !is_blank(**stored)) field = **stored;
}

// There is no `deleted_at` filter, so the titles of binned works also count when the next free
// title is chosen.
Result<std::vector<std::string>> all_project_titles(database::Connection& c) {
  QN_TRY(auto st, c.prepare("SELECT title FROM project"));
  return database::collect_rows(st, database::single_column<std::string>);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const FreeProjectCreated& created) { write_record_json(out, created); }

Result<std::vector<Project>> list_projects(AppState& state, const std::optional<std::string>& search) {
  // A search that is present but empty lists everything, the same as an absent one.
  const bool searching = search && !search->empty();
  std::string sql = fmt::format("SELECT {} FROM project WHERE deleted_at IS NULL", kProjectColumns);
  // Both LIKE tests name ?1, so a single bind serves them. The text without a search has no
  // parameter at all, which is why the bind below depends on `searching`.
  sql += searching ? " AND (title LIKE ?1 OR summary LIKE ?1) ORDER BY updated_at DESC" : " ORDER BY updated_at DESC";
  return state.db.with_lock([&](database::Connection& c) -> Result<std::vector<Project>> {
    QN_TRY(auto st, c.prepare(sql));
    // The wildcards are added to the bound value and not to the SQL, so quotes in the search text
    // stay plain text: a search for ab binds %ab%.
    if (searching) QN_CHECK(st.bind(1, fmt::format("%{}%", *search)));
    return database::collect_readable_rows(st, "project", map_readable_project_row);
  });
}

Result<Project> get_project(AppState& state, std::int64_t project_id) {
  QN_TRY(auto project, state.db.with_lock(load_readable_project_row, project_id));
  // A database failure has already returned through QN_TRY; an empty optional means that the query
  // worked but found no row.
  if (!project) return fail(project_not_found(project_id));
  return std::move(*project);
}

Result<std::int64_t> insert_project(AppState& state, const ProjectInput& input) {
  return state.db.with_lock(insert_project_row, input);
}

Result<std::int64_t> create_project(AppState& state, const ProjectInput& input) {
  // This runs before the free branch, so a blank title is refused here for free works too.
  // Automatic naming is reached by calling `create_free_project` or `create_free_project_titled`
  // directly.
  QN_CHECK(require_title(input.title));
  if (input.content_type && *input.content_type == kFreeContentType) {
    QN_TRY(FreeProjectCreated created, create_free_project(state, input));
    return created.project.id;
  }
  // The defaults go into a copy, since the caller's input is const; the free path above returns
  // without consulting these settings.
  ProjectInput filled = input;
  fill_from_setting(state, filled.style_prompt, "default_style_prompt");
  fill_from_setting(state, filled.style_sample, "default_style_sample");
  return insert_project(state, filled);
}

Result<FreeProjectCreated> create_free_project(AppState& state, const ProjectInput& input) {
  ProjectInput work = input;
  // Set whatever the input says, so a caller that comes here directly still gets a free work.
  work.content_type = std::string(kFreeContentType);
  // This view points into `input.title`, not `work.title`, so it stays valid when `work.title` is
  // assigned inside the lambda.
  const std::string_view trimmed_title = trim_unicode_whitespace(input.title);

  using CreatedIds = std::pair<std::int64_t, std::int64_t>;
  // Reading the titles and inserting the work share one hold of the lock, so no other holder of it
  // can add the same automatic title in between. An early return from any step skips the commit,
  // and then neither the work nor its chapter is stored.
  auto ids = state.db.with_lock([&](database::Connection& c) -> Result<CreatedIds> {
    QN_TRY(auto tx, database::Transaction::begin(c, database::TransactionBehavior::Deferred));
    QN_TRY(std::vector<std::string> titles, all_project_titles(c));
    work.title = trimmed_title.empty() ? next_free_project_title(titles) : std::string(trimmed_title);
    QN_TRY(std::int64_t project_id, insert_project_row(c, work));
    // The chapter needs the id of the row just inserted, so the work has to come first.
    ChapterInput first{.project_id = project_id,
                       .volume = std::nullopt,
                       .title = std::string(kFirstFreeChapterTitle),
                       .content = std::nullopt,
                       .outline = std::nullopt,
                       .order_index = std::nullopt};
    QN_TRY(std::int64_t chapter_id, insert_chapter_row(c, first, 0));
    QN_CHECK(tx.commit());
    return CreatedIds{project_id, chapter_id};
  });
  if (!ids) return fail(std::move(ids).error());

  // The ids leave the lambda so that both records are read after the lock is released, as
  // `get_project` takes it again itself. The commit is done by now, so an error from these reads
  // does not undo the creation.
  QN_TRY(Project project, get_project(state, ids->first));
  QN_TRY(Chapter chapter, get_chapter(state, ids->second));
  return FreeProjectCreated{std::move(project), std::move(chapter)};
}

Result<FreeProjectCreated> create_free_project_titled(AppState& state, std::string_view title) {
  // A blank title is allowed here and leads to an automatic one; all other fields stay absent.
  ProjectInput input;
  input.title = std::string(title);
  return create_free_project(state, input);
}

Status update_project(AppState& state, std::int64_t project_id, const ProjectInput& input) {
  QN_CHECK(require_title(input.title));
  // Writes all five columns each time: an input with just a title empties genre and summary, sets
  // the goal to 0 and resets the status. Content type and style texts in the input are not
  // written; `edit_project` is the call that keeps what is not given.
  return execute_expecting_change(state.db, project_not_found(project_id),
                                  "UPDATE project SET title = ?2, genre = ?3, summary = ?4, word_goal = ?5, "
                                  "status = ?6, updated_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  project_id, input.title, input.genre.value_or(""), input.summary.value_or(""),
                                  input.word_goal.value_or(0), input.status.value_or("草稿"));
}

Status edit_project(AppState& state, std::int64_t project_id, const ProjectEdit& edit) {
  // An absent title is not checked, because it keeps the stored one; a given one must hold text.
  if (edit.title) QN_CHECK(require_title(*edit.title));
  database::LiveRowUpdate update("project");
  update.set_given("title", edit.title);
  update.set_given("genre", edit.genre);
  update.set_given("summary", edit.summary);
  update.set_given("word_goal", edit.word_goal);
  update.set_given("status", edit.status);
  update.set_given("art_style", edit.art_style);
  update.set_given("style_prompt", edit.style_prompt);
  update.set_given("style_sample", edit.style_sample);
  // Two layers of optional: an absent outer one leaves the column alone, while an outer one
  // holding none clears the stored path.
  update.set_given("cover_path", edit.cover_path);
  return require_changed(update.run(state.db, project_id), project_not_found(project_id));
}

Status delete_project(AppState& state, std::int64_t project_id) {
  // Chapters and other records of the work are not touched, so `restore_project` has just this
  // mark to clear. Deleting a work twice gives NotFound the second time and keeps the first
  // deletion time, since the WHERE no longer matches.
  return execute_expecting_change(state.db, project_not_found(project_id),
                                  "UPDATE project SET deleted_at = datetime('now', 'localtime') "
                                  "WHERE id = ?1 AND deleted_at IS NULL",
                                  project_id);
}

Result<bool> set_project_cover_path(AppState& state, std::int64_t project_id,
                                    const std::optional<std::string>& relative_path) {
  return database::update_live_column(state.db, {"project", "cover_path"}, project_id, relative_path);
}

Result<bool> set_project_bgm_path(AppState& state, std::int64_t project_id,
                                  const std::optional<std::string>& relative_path) {
  return database::update_live_column(state.db, {"project", "bgm_path"}, project_id, relative_path);
}

Status set_project_style_prompt(AppState& state, std::int64_t project_id, std::string_view style_prompt) {
  // The update answers false when no live work has the id, and `require_changed` turns that into
  // NotFound; the two path setters above hand the bool to their caller instead.
  return require_changed(database::update_live_column(state.db, {"project", "style_prompt"}, project_id, style_prompt),
                         work_not_found(project_id));
}

Status set_project_art_style(AppState& state, std::int64_t project_id, std::string_view art_style) {
  return require_changed(database::update_live_column(state.db, {"project", "art_style"}, project_id, art_style),
                         work_not_found(project_id));
}

Status set_project_style_sample(AppState& state, std::int64_t project_id, std::string_view style_sample) {
  return require_changed(database::update_live_column(state.db, {"project", "style_sample"}, project_id, style_sample),
                         work_not_found(project_id));
}

}  // namespace quarnelle
