#pragma once
// Reading a file by a path the program was given: a person's pick, a page's
// call, a package, an AI client, or a record that names a media file.
//
// Such a path may name anything: a FIFO or a device (whose open waits for a
// writer, whose reads may never end), a folder, a huge file; and it may name
// another file a moment after it was looked at. So `InputFile` opens it
// without waiting (O_NONBLOCK: a FIFO opens at once and is then refused),
// checks what it opened on the descriptor (a regular file, within the
// caller's size cap), and every read goes to that same descriptor. A check of
// the path alone would look at one file and read another. Once checked, the
// descriptor blocks again as an ordinary one does.
//
// Refusals (`InputFile::open`, the texts of read_file_bytes):
//   a path holding a NUL byte   InvalidInput "路径中含有空字符（\0），已拒绝"
//   the open or fstat fails     Io with the system's text ("No such file or directory (os error 2)")
//   a folder                    Io "Is a directory (os error 21)"
//   anything else not regular   InvalidInput "不是普通文件，已拒绝读取: {path}"
//   larger than the cap         InvalidInput "文件过大（{:.1} MB，上限 {} MB）"
// `try_open` answers the refusal itself, for a caller with texts of its own.
//
// Thread-safety: one InputFile is used by one thread at a time; `read_at`
// never moves a shared file position, so a handed-over descriptor stays
// usable.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

#include "shared/app_error.h"

namespace quarnelle {

// For a caller that copies a file piece by piece and sets no size cap.
inline constexpr std::uint64_t kNoFileSizeCap = std::numeric_limits<std::uint64_t>::max();

struct InputFileRefusal {
  enum class Kind { NulInPath, System, Folder, NotRegular, TooLarge };
  Kind kind = Kind::System;
  int error_number = 0;     // System: errno of the open or of fstat
  std::uint64_t size = 0;   // TooLarge: the size found
  std::uint64_t limit = 0;  // TooLarge: the cap

  // The texts listed above; `path` is named by NotRegular.
  AppError to_error(const std::filesystem::path& path) const;
};

class InputFile {
 public:
  // Follow: links are followed as by any open. Refuse: a link as the last
  // component is refused (System, ELOOP), for places that refuse links.
  enum class Links { Follow, Refuse };

  static std::expected<InputFile, InputFileRefusal> try_open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                             Links links = Links::Follow);
  static Result<InputFile> open(const std::filesystem::path& path, std::uint64_t max_bytes,
                                Links links = Links::Follow);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  int fd() const { return fd_; }
  // The size fstat gave when the file was opened.
  std::uint64_t size() const { return size_; }
  std::uint64_t max_bytes() const { return max_bytes_; }

  // Up to `capacity` bytes from `offset` (fewer only at the end of the file;
  // 0 there). Interruptions are retried; Io on a read error.
  Result<std::size_t> read_at(std::uint64_t offset, char* buffer, std::size_t capacity) const;

  // The whole content. A file that grew past the cap while it was read is
  // refused as TooLarge.
  Result<std::string> read_all() const;

  // At most the first `count` bytes (fewer when the file is shorter).
  Result<std::string> read_head(std::size_t count) const;

  // Writes the whole content to the open descriptor `out`, a piece at a time
  // (never the whole file in memory). The cap holds as for read_all.
  Status copy_to_fd(int out) const;

  // Hands the descriptor over (to a library that takes it); this object no
  // longer closes it.
  int release();

 private:
  InputFile(int fd, std::uint64_t size, std::uint64_t max_bytes) : fd_(fd), size_(size), max_bytes_(max_bytes) {}
  void close_now();

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t max_bytes_ = 0;
};

}  // namespace quarnelle
