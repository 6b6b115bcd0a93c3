// Project commands: list, read, create, edit, bin, restore and erase works, and
// set a work's cover picture and background music.

#include <optional>
#include <string>

#include "commands/command_registry.h"
#include "services/projects/project_bgm.h"
#include "services/projects/project_cover.h"
#include "services/projects/project_cover_generation.h"
#include "services/projects/project_service.h"
#include "services/projects/recycle_bin.h"

namespace quarnelle {

void register_project_commands(CommandRegistry& registry) {
  using Id = std::int64_t;
  using param::arg;
  using param::data_dir;
  using param::state;
  registry.add("list_projects", bind_command(list_projects, state, arg<std::optional<std::string>>("search")));
  registry.add("get_project", bind_command(get_project, state, arg<Id>("id")));
  registry.add("create_project", bind_command(create_project, state, arg<ProjectInput>("input")));
  registry.add("create_free_project",
               bind_command(create_free_project_titled, state, param::arg_or_default<std::string>("title")));
  registry.add("update_project", bind_command(update_project, state, arg<Id>("id"), arg<ProjectInput>("input")));
  registry.add("delete_project", bind_command(delete_project, state, arg<Id>("id")));
  registry.add("list_deleted_projects", bind_command(list_deleted_projects, state));
  registry.add("restore_project", bind_command(restore_project, state, arg<Id>("id")));
  registry.add("hard_delete_project", bind_command(hard_delete_project, state, arg<Id>("id")));
  registry.add("import_project_cover", bind_command(import_project_cover, state, data_dir, param::clock,
                                                    arg<Id>("projectId"), arg<std::string>("srcPath")));
  registry.add("generate_project_cover", bind_command(generate_project_cover, state, data_dir, param::clock,
                                                      arg<Id>("projectId"), arg<std::optional<std::string>>("prompt")));
  registry.add("read_project_cover", bind_command(read_project_cover, state, data_dir, arg<Id>("projectId")));
  registry.add("clear_project_cover", bind_command(clear_project_cover, state, arg<Id>("projectId")));
  registry.add("import_project_bgm", bind_command(import_project_bgm, state, data_dir, param::clock,
                                                  arg<Id>("projectId"), arg<std::string>("srcPath")));
  registry.add("clear_project_bgm", bind_command(clear_project_bgm, state, arg<Id>("projectId")));
  registry.add("set_project_bgm_volume",
               bind_command(set_project_bgm_volume, state, arg<Id>("projectId"), arg<double>("volume")));
}

}  // namespace quarnelle
