#include "support/killed_import.h"

#include <unistd.h>

#include <vector>

#include "services/project_package/import_marker.h"
#include "support/child_processes.h"

namespace quarnelle::testing {

bool leave_import_marker(const std::filesystem::path& media_root, std::int64_t project_id, std::string_view suffix,
                         KilledImportStep step) {
  const std::vector<int> codes = run_in_child_processes(1, [&](int) {
    auto marker = ImportMarker::write(media_root, suffix, project_id);
    if (!marker) return 1;
    if (step == KilledImportStep::Committing && !marker->reached_commit()) return 1;
    ::_exit(0);  // as if killed: the marker is never removed
  });
  return codes == std::vector<int>{0};
}

}  // namespace quarnelle::testing
