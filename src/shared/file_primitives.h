#pragma once
// The two steps every file function here takes, kept apart from the file
// modules so that the readers (input_file.h) and the writers (atomic_file.h)
// both use them without depending on each other: refusing a path that holds a
// NUL byte (the system would cut the path short there), and writing a whole
// buffer to a descriptor.
// Thread-safety: pure, or as the descriptor written to.

#include <filesystem>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// InvalidInput "路径中含有空字符（\0），已拒绝" when `path` holds a NUL byte;
// nothing otherwise.
Status check_path_has_no_nul(const std::filesystem::path& path);

// Writes all of `bytes` to the open descriptor `fd`, retrying short writes
// and interruptions.
Status write_all_to_fd(int fd, std::string_view bytes);

}  // namespace quarnelle
