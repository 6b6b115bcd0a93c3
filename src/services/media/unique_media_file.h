#pragma once
// Writing new media bytes under a name that is not yet taken. Shot pictures,
// imported pictures and imported audio never overwrite a file: each gets a
// fresh name from the caller's naming rule.
//
// Thread-safety: callable from any thread. Two jobs naming files in one folder
// at once never share a file: the name is claimed by exclusive creation, not
// by a lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shared/app_error.h"

namespace quarnelle {

// Attempts 1 to 10,000, in order.
inline constexpr std::uint32_t kMaxMediaFileAttempts = 10000;

// The file name for attempt number n (1 for the first attempt).
using MediaFileNamer = std::function<std::string(std::uint32_t attempt)>;

// Creates `data_dir`/`folder` with its parents, then the first name of
// `name_for` that does not exist yet inside it (exclusively, mode 0666 before
// the umask), and writes `bytes` into it. Answers "{folder}/{name}".
// Errors: Io for a folder or file that cannot be created, or a write that
// fails (the new file is removed again); Custom
// "同名文件过多，无法分配新的图片文件名" when every attempt's name exists.
Result<std::string> reserve_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                              const MediaFileNamer& name_for, std::string_view bytes);

}  // namespace quarnelle
