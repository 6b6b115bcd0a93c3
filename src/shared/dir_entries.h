#pragma once
// File-system checks for code that walks folders it does not fully trust
// (the start-up clean-up of left-over renders and the like). None of them
// fails: an unreadable entry simply does not qualify.
//
// Thread-safety: pure functions over the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnelle {

// Both paths made canonical (symbolic links resolved): true when `path` lies
// under `base` and is not `base` itself; false when either cannot be made
// canonical.
bool is_strictly_inside(const std::filesystem::path& base, const std::filesystem::path& path);

// True when `path` itself is a symbolic link or its own metadata cannot be
// read.
bool is_symlink_or_unreadable(const std::filesystem::path& path);

// True when `path` is a folder and not a symbolic link.
bool is_real_folder(const std::filesystem::path& path);

// Removes `folder` with everything in it (a link is removed, not followed);
// false when that failed.
bool remove_folder(const std::filesystem::path& folder);

// The full paths of the entries of `folder`, in the order the system gives
// them; empty when the folder cannot be read; entries that fail to read are
// left out.
std::vector<std::filesystem::path> list_dir_paths(const std::filesystem::path& folder);

// The final name component as a number when it is valid UTF-8, not empty,
// ASCII digits only and fits a signed 64-bit integer.
std::optional<std::int64_t> parse_decimal_file_name(const std::filesystem::path& path);

// `text` as a signed 64-bit number when it is non-empty ASCII digits only.
std::optional<std::int64_t> parse_ascii_decimal(std::string_view text);

}  // namespace quarnelle
