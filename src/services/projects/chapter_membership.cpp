#include "services/projects/chapter_membership.h"

#include <fmt/format.h>

#include "services/chapters/chapters.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"

namespace quarnelle {

Status ensure_chapter_in_project(AppState& state, std::int64_t project_id, std::int64_t chapter_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  QN_TRY(auto chapter, get_chapter(state, chapter_id));
  if (chapter.project_id != project_id) {
    return fail(
        AppError::invalid_input(fmt::format("章节 {} 不属于作品 {}（它属于作品 {}），请核对 projectId 与 chapterId",
                                            chapter_id, project_id, chapter.project_id)));
  }
  return {};
}

}  // namespace quarnelle
