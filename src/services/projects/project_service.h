#pragma once
// Works (projects): create (with the free storyboard path), read, list, update,
// soft delete, and the single-column setters. The loader of a
// row and the insert itself are project_queries.h.
//
// Thread-safety: callable from any thread; each operation takes the database
// lock for its own statements (the free creation for its whole transaction).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/chapters/chapter_records.h"
#include "services/projects/project_input.h"
#include "services/projects/project_records.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct FreeProjectCreated {
  Project project;
  Chapter chapter;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::FreeProjectCreated, field("project", &R::project), field("chapter", &R::chapter));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const FreeProjectCreated& created);

// Live works, newest `updated_at` first. A non-empty search matches title or
// summary with LIKE '%search%' (its own % and _ act as wildcards). A value
// that cannot be read is left unknown and named in the work's `unreadable`
// (project_records.h).
Result<std::vector<Project>> list_projects(AppState& state, const std::optional<std::string>& search);

// NotFound "工程 '{}' 不存在". A value that cannot be read is left unknown
// and named in `unreadable`, as in the list.
Result<Project> get_project(AppState& state, std::int64_t project_id);

// Refuses a blank title ("书名不能为空"). Content type "free" (exactly) goes the
// free path. Otherwise blank style prompt / sample are taken from the settings
// `default_style_prompt` / `default_style_sample` when those hold text.
Result<std::int64_t> create_project(AppState& state, const ProjectInput& input);

// The insert of project_queries.h under the lock, checking nothing (imports
// fill the input themselves). Answers the new id.
Result<std::int64_t> insert_project(AppState& state, const ProjectInput& input);

// In one transaction: a "free" work titled by the trimmed title, or
// "自由创作 N" when it is blank, and its first chapter "分镜集 1".
Result<FreeProjectCreated> create_free_project(AppState& state, const ProjectInput& input);
// The same from a title alone (the free-creation button).
Result<FreeProjectCreated> create_free_project_titled(AppState& state, std::string_view title);

// Replaces title, genre, summary, word goal and status (absent: "", "", 0,
// "草稿"). NotFound "工程 '{}' 不存在".
Status update_project(AppState& state, std::int64_t project_id, const ProjectInput& input);

// The columns one edit names; each absent one keeps what is stored.
struct ProjectEdit {
  std::optional<std::string> title;
  std::optional<std::string> genre;
  std::optional<std::string> summary;
  std::optional<std::int64_t> word_goal;
  std::optional<std::string> status;
  std::optional<std::string> art_style;
  std::optional<std::string> style_prompt;
  std::optional<std::string> style_sample;
  // Given: the cover's relative path (unchecked), or none to clear it.
  std::optional<std::optional<std::string>> cover_path;
};

}  // namespace quarnelle

// Read only from the update_project tool's arguments; it checks and reads the cover itself.
QN_RECORD_FIELDS(quarnelle::ProjectEdit, field("title", &R::title), field("genre", &R::genre),
                 field("summary", &R::summary), field("word_goal", &R::word_goal), field("status", &R::status),
                 field("art_style", &R::art_style), field("style_prompt", &R::style_prompt),
                 field("style_sample", &R::style_sample), field("cover_path", &R::cover_path).not_an_rpc_argument());

namespace quarnelle {

// Writes the given columns only, in one statement, so what the window saved
// meanwhile in the others stays. A given title that is blank is refused
// ("书名不能为空"). NotFound "工程 '{}' 不存在".
Status edit_project(AppState& state, std::int64_t project_id, const ProjectEdit& edit);

// Moves the work to the recycle bin. NotFound "工程 '{}' 不存在" when no live
// work had the id.
Status delete_project(AppState& state, std::int64_t project_id);

// Unchecked values; false when no live work had the id.
Result<bool> set_project_cover_path(AppState& state, std::int64_t project_id,
                                    const std::optional<std::string>& relative_path);
Result<bool> set_project_bgm_path(AppState& state, std::int64_t project_id,
                                  const std::optional<std::string>& relative_path);

// NotFound "作品 '{}' 不存在" when no live work had the id.
Status set_project_style_prompt(AppState& state, std::int64_t project_id, std::string_view style_prompt);
Status set_project_art_style(AppState& state, std::int64_t project_id, std::string_view art_style);
Status set_project_style_sample(AppState& state, std::int64_t project_id, std::string_view style_sample);

}  // namespace quarnelle
