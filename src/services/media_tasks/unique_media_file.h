#pragma once
// Writing new media bytes under a name that is not yet taken. Shot pictures,
// imported clips, pictures and audio never overwrite a file: each gets a
// fresh name from the caller's naming rule, also when two of them are named
// within the same second.
//
// Thread-safety: callable from any thread. Two jobs naming files in one folder
// at once never share a file: the name is claimed by an exclusive link, not
// by a lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shared/app_error.h"
#include "shared/input_file.h"

namespace quarnelle {

// Attempts 1 to 10,000, in order.
inline constexpr std::uint32_t kMaxMediaFileAttempts = 10000;

// The file name for attempt number n (1 for the first attempt).
using MediaFileNamer = std::function<std::string(std::uint32_t attempt)>;

// The name of a file the user brought to a shot (clip, picture, voice-over)
// for attempt n: "shot_{shot}_{stamp}_import.{ext}", then
// "shot_{shot}_{stamp}_{n}_import.{ext}" from attempt 2 on.
std::string shot_import_file_name(std::int64_t shot_id, std::string_view stamp, std::string_view ext,
                                  std::uint32_t attempt);

// Makes the media folder `data_dir`/`folder` (media_folder.h: no level may
// lead out of the data directory), writes `bytes` into a new file there
// (mode 0666 before the umask) and, once it is whole, gives it the first name
// of `name_for` that does not exist yet inside it (never through a link, and
// never a name another file took meanwhile). Answers "{folder}/{name}".
// Errors: those of make_media_folder; Io for a file that cannot be created,
// or a write that fails (no file of the name is left);
// Custom "同名文件过多，无法分配新的图片文件名" when every attempt's name exists.
Result<std::string> reserve_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                              const MediaFileNamer& name_for, std::string_view bytes);

// The same with the content of the opened file `source`, copied piece by
// piece (a clip may be larger than what is sensibly held in memory). Io also
// when the source cannot be read (the new file is removed again).
Result<std::string> copy_into_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                                const MediaFileNamer& name_for, const InputFile& source);

// Appends the whole content of the file `source` to the open descriptor `fd`,
// a piece at a time. The source is opened as input_file.h says (no FIFO or
// device is waited for; Io "无法打开文件: {source}" when it cannot be opened,
// InputFile's refusal when it is not a regular file). Io when it cannot be
// read, or a write fails.
Status copy_file_to_fd(const std::filesystem::path& source, int fd);

}  // namespace quarnelle
