// Project commands: list, read, create, edit, bin, restore and erase works, and
// set a work's cover picture and background music.

#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/app_handle.h"
#include "commands/command_registry.h"
#include "commands/work_record_arguments.h"
#include "services/projects/project_cover.h"
#include "services/projects/project_service.h"
#include "services/projects/recycle_bin.h"
#include "database/sql_exec.h"
#include "shared/time_format.h"

namespace quarnelle {
namespace {

using Id = std::int64_t;

AppError work_not_found(Id id) { return AppError::not_found(fmt::format("作品 '{}' 不存在", id)); }

Result<FreeProjectCreated> create_free_project_command(AppState& state, const std::optional<std::string>& title) {
  ProjectInput input;
  input.title = title.value_or("");
  return create_free_project(state, input);
}

Status delete_project_command(AppState& state, Id id) {
  return require_changed(delete_project(state, id), AppError::not_found(fmt::format("工程 '{}' 不存在", id)));
}

Result<std::string> import_project_cover_command(AppHandle& handle, AppState& state, Id project_id,
                                                 const std::string& src_path) {
  return import_project_cover(state, handle.data_dir(), project_id, src_path,
                              format_local_now(LocalStampFormat::Compact));
}

Result<std::string> read_project_cover_command(AppHandle& handle, AppState& state, Id project_id) {
  return read_project_cover(state, handle.data_dir(), project_id);
}

Status clear_project_cover(AppState& state, Id project_id) {
  return require_changed(set_project_cover_path(state, project_id, std::nullopt), work_not_found(project_id));
}

Result<std::string> import_project_bgm(AppHandle& handle, AppState& state, Id project_id, const std::string& src_path) {
  QN_TRY(std::string relative,
         import_bgm_file(state, handle.data_dir(), project_id, src_path, format_local_now(LocalStampFormat::Compact)));
  // Whether the row changed is not looked at: the work was live a moment ago.
  QN_CHECK(set_project_bgm_path(state, project_id, relative));
  return relative;
}

Status clear_project_bgm(AppState& state, Id project_id) {
  return require_changed(set_project_bgm_path(state, project_id, std::nullopt), work_not_found(project_id));
}

}  // namespace

void register_project_commands(CommandRegistry& registry) {
  using param::arg;
  using param::handle;
  using param::state;
  registry.add("list_projects", bind_command(list_projects, state, arg<std::optional<std::string>>("search")));
  registry.add("get_project", bind_command(get_project, state, arg<Id>("id")));
  registry.add("create_project", bind_command(create_project, state, arg<ProjectInput>("input")));
  registry.add("create_free_project",
               bind_command(create_free_project_command, state, arg<std::optional<std::string>>("title")));
  registry.add("update_project", bind_command(update_project, state, arg<Id>("id"), arg<ProjectInput>("input")));
  registry.add("delete_project", bind_command(delete_project_command, state, arg<Id>("id")));
  registry.add("list_deleted_projects", bind_command(list_deleted_projects, state));
  registry.add("restore_project", bind_command(restore_project, state, arg<Id>("id")));
  registry.add("hard_delete_project", bind_command(hard_delete_project, state, arg<Id>("id")));
  registry.add("import_project_cover", bind_command(import_project_cover_command, handle, state, arg<Id>("projectId"),
                                                    arg<std::string>("srcPath")));
  registry.add("read_project_cover", bind_command(read_project_cover_command, handle, state, arg<Id>("projectId")));
  registry.add("clear_project_cover", bind_command(clear_project_cover, state, arg<Id>("projectId")));
  registry.add("import_project_bgm",
               bind_command(import_project_bgm, handle, state, arg<Id>("projectId"), arg<std::string>("srcPath")));
  registry.add("clear_project_bgm", bind_command(clear_project_bgm, state, arg<Id>("projectId")));
  registry.add("set_project_bgm_volume",
               bind_command(set_project_bgm_volume, state, arg<Id>("projectId"), arg<double>("volume")));
}

}  // namespace quarnelle
