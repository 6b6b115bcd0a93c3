#include "app/startup_repairs.h"

#include "services/film/unfinished_renders.h"
#include "services/media_tasks/unfinished_media_tasks.h"
#include "services/project_package/unfinished_imports.h"

namespace quarnelle {

void run_startup_repairs(database::Connection& connection, const std::filesystem::path& data_dir) {
  repair_unfinished_renders(connection, data_dir);
  fail_unfinished_local_media_tasks(connection);
  remove_unfinished_imports(connection, data_dir);
}

}  // namespace quarnelle
