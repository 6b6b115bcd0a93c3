#include "shared/dir_entries.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

bool is_strictly_inside(const fs::path& base, const fs::path& path) {
  std::error_code error;
  fs::path canonical_base = fs::canonical(base, error);
  if (error) return false;
  fs::path canonical_path = fs::canonical(path, error);
  if (error) return false;
  // Compare whole components, so /data/films2 is not inside /data/films.
  auto base_end = canonical_base.end();
  auto [base_stop, path_stop] =
      std::mismatch(canonical_base.begin(), base_end, canonical_path.begin(), canonical_path.end());
  return base_stop == base_end && path_stop != canonical_path.end();
}

bool is_symlink_or_unreadable(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return true;
  return fs::is_symlink(status);
}

bool is_real_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error) && !is_symlink_or_unreadable(path);
}

bool remove_folder(const fs::path& folder) {
  std::error_code error;
  fs::remove_all(folder, error);
  return !error;
}

std::vector<fs::path> list_dir_paths(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return paths;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    paths.push_back(entries->path());
  }
  return paths;
}

std::optional<std::int64_t> parse_ascii_decimal(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_decimal_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (!is_valid_utf8(name)) return std::nullopt;
  return parse_ascii_decimal(name);
}

}  // namespace quarnelle
