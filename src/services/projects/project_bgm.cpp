#include "services/projects/project_bgm.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "database/sql_exec.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/projects/project_service.h"
#include "shared/time_format.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 6> kMusicExtensions = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};

AppError work_not_found(std::int64_t id) { return AppError::not_found(work_not_found_text(id)); }

}  // namespace

Result<std::string> import_project_bgm(AppState& state, const std::filesystem::path& data_dir, const Clock& clock,
                                       std::int64_t project_id, const std::filesystem::path& source) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(work_not_found(project_id));
  if (!is_existing_regular_file(source)) return fail(AppError::invalid_input("背景音乐文件不存在"));
  std::optional<std::string> extension = lowercase_extension(source);
  if (!extension || std::ranges::find(kMusicExtensions, *extension) == kMusicExtensions.end()) {
    return fail(AppError::invalid_input("不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）"));
  }
  const std::string stamp = format_local_time(clock.wall_now(), LocalStampFormat::Compact);
  std::string relative = media_file_name("project_bgm", project_id, stamp, *extension);
  QN_CHECK(copy_into_data_dir(data_dir, relative, source));
  // Whether the row changed is not looked at: the work was live a moment ago.
  QN_CHECK(set_project_bgm_path(state, project_id, relative));
  return relative;
}

Status clear_project_bgm(AppState& state, std::int64_t project_id) {
  return require_changed(set_project_bgm_path(state, project_id, std::nullopt), work_not_found(project_id));
}

}  // namespace quarnelle
