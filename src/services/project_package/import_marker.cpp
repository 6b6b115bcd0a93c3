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

constexpr std::string_view kStepPrefix = "step=";
constexpr std::string_view kStepMovingIn = "moving-in";
constexpr std::string_view kStepCommitting = "committing";

// The file and its folder are synced before this returns.
Status write_marker(const fs::path& path, std::int64_t project_id, std::string_view step) {
  return write_file_atomically(path, fmt::format("{}\n{}{}\n", project_id, kStepPrefix, step));
}

}  // namespace

Result<ImportMarker> ImportMarker::write(const fs::path& media_root, std::string_view suffix, std::int64_t project_id) {
  const fs::path path = media_root / fmt::format("{}{}", kImportMarkerPrefix, suffix);
  QN_CHECK(write_marker(path, project_id, kStepMovingIn));
  return ImportMarker(path, project_id);
}

Status ImportMarker::reached_commit() { return write_marker(path_, project_id_, kStepCommitting); }

ImportMarker::ImportMarker(ImportMarker&& other) noexcept
    : path_(std::exchange(other.path_, {})), project_id_(other.project_id_) {}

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

std::optional<ImportMarkerContents> read_import_marker(const fs::path& marker) {
  if (is_symlink_or_unreadable(marker)) return std::nullopt;
  auto bytes = read_file_bytes(marker, kMarkerReadLimit);
  if (!bytes) return std::nullopt;
  ImportMarkerContents contents;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (auto id = work_folder_id(line)) contents.work_ids.push_back(*id);
    // A marker without a step (an earlier version's) may have committed.
    if (line.starts_with(kStepPrefix))
      contents.certainly_uncommitted = line.substr(kStepPrefix.size()) == kStepMovingIn;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return contents;
}

}  // namespace quarnelle
