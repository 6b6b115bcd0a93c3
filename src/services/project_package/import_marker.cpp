#include "services/project_package/import_marker.h"

#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/dir_entries.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

// A marker is a few bytes; anything much larger is not one of ours.
constexpr std::uint64_t kMarkerReadLimit = 4096;

}  // namespace

Result<ImportMarker> ImportMarker::write(const fs::path& media_root, std::string_view suffix, std::int64_t project_id) {
  const fs::path path = media_root / fmt::format("{}{}", kImportMarkerPrefix, suffix);
  // The file and its folder are synced before this returns.
  QN_CHECK(write_file_atomically(path, fmt::format("{}\n", project_id)));
  return ImportMarker(path);
}

ImportMarker::ImportMarker(ImportMarker&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ImportMarker::~ImportMarker() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove(path_, ignored);
}

bool is_import_marker_name(std::string_view name) {
  return name.starts_with(kImportMarkerPrefix) && name.size() > kImportMarkerPrefix.size() &&
         name.find('/') == std::string_view::npos;
}

bool is_import_marker_leftover_name(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(".tmp")) return false;
  name.remove_prefix(1);
  return name.starts_with(kImportMarkerPrefix);
}

std::optional<std::int64_t> work_folder_id(std::string_view name) {
  auto id = parse_ascii_decimal(name);
  if (!id || std::to_string(*id) != name) return std::nullopt;
  return id;
}

std::optional<std::vector<std::int64_t>> read_import_marker(const fs::path& marker) {
  if (is_symlink_or_unreadable(marker)) return std::nullopt;
  auto bytes = read_file_bytes(marker, kMarkerReadLimit);
  if (!bytes) return std::nullopt;
  std::vector<std::int64_t> ids;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto id = work_folder_id(line)) ids.push_back(*id);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return ids;
}

}  // namespace quarnelle
