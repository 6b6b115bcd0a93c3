#include "services/projects/project_cover.h"

#include <array>

#include <fmt/format.h>

#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_file_copy.h"
#include "database/sql_exec.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/projects/project_service.h"
#include "shared/atomic_file.h"
#include "shared/media_path.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 4> kCoverExtensions = {"png", "jpg", "jpeg", "webp"};

AppError work_not_found(std::int64_t id) { return AppError::not_found(work_not_found_text(id)); }

}  // namespace

Result<std::string> import_project_cover(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                         std::int64_t project_id, const std::filesystem::path& source) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(work_not_found(project_id));
  if (!is_existing_regular_file(source)) return fail(AppError::invalid_input("封面图文件不存在"));
  std::string extension = lowercase_extension(source).value_or("png");
  if (std::ranges::find(kCoverExtensions, extension) == kCoverExtensions.end()) extension = "png";
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  std::string relative = media_file_name("project_covers", project_id, stamp, extension);
  QN_CHECK(copy_into_data_dir(data_dir, relative, source));
  QN_CHECK(set_project_cover_path(state, project_id, relative));
  return relative;
}

Result<std::string> read_project_cover(AppState& state, const std::filesystem::path& data_dir,
                                       std::int64_t project_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(work_not_found(project_id));
  if (!project->cover_path || is_blank(*project->cover_path)) {
    return fail(AppError::invalid_input("该作品还没有封面"));
  }
  QN_TRY(std::filesystem::path file, resolve_media_path(data_dir, *project->cover_path));
  QN_TRY(std::string bytes, read_file_bytes(file));
  // By the text after the last "." of the whole path, so a file named ".webp"
  // counts as webp too.
  return make_data_url(stored_picture_media_type(file.string()), bytes);
}

Status clear_project_cover(AppState& state, std::int64_t project_id) {
  return require_changed(set_project_cover_path(state, project_id, std::nullopt), work_not_found(project_id));
}

}  // namespace quarnelle
