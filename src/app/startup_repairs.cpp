#include "app/startup_repairs.h"

#include "services/film/unfinished_renders.h"

namespace quarnelle {

void run_startup_repairs(database::Connection& connection, const std::filesystem::path& data_dir) {
  repair_unfinished_renders(connection, data_dir);
}

}  // namespace quarnelle
