#pragma once
// Whole-file reads and atomic replacement.
//
// `write_file_atomically` writes a temporary file beside the target, fsyncs
// it, renames it over the target and fsyncs the folder, so a reader sees
// either the old or the new content, never a mix, also after a crash. On any
// failure the target is untouched and the temporary file is removed.
// Permissions: `mode`, when given, is set on the open descriptor before any
// byte is written (so a secret is never readable by others, whatever the
// umask); otherwise a replaced file keeps its mode and a new file gets
// 0666 minus the umask. The folder must exist.
//
// Errors: AppError::io with the system's text ("Permission denied (os error 13)").
// Thread-safety: safe from any thread; concurrent writers of one target each
// use their own temporary file and the last rename wins.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "shared/app_error.h"

namespace quarnelle {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             std::optional<mode_t> mode = std::nullopt);

Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Creates `target` or truncates it and writes `bytes` in place (for exports
// the user chose a destination for, where no temporary file may appear beside
// it). A failure part-way leaves a partial file.
Status write_file_in_place(const std::filesystem::path& target, std::string_view bytes);

// Writes all of `bytes` to the open descriptor `fd`, retrying short writes
// and interruptions.
Status write_all_to_fd(int fd, std::string_view bytes);

}  // namespace quarnelle
