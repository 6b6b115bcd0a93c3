#pragma once
// Whole-file reads and writes that replace a file as a whole.
//
// Writing: `ReplacementFile` is the one way the program writes a file that
// may already exist (settings, keys, exports). It opens a new file of no name
// in the target's folder (O_TMPFILE: a writer killed part-way leaves
// nothing behind), takes the bytes, and on `commit` fsyncs it, gives it a
// temporary name, renames that over the target and fsyncs the folder, so a
// reader sees either the old or the new content, never a mix, also after a
// crash or a failure part-way (disk full, file-size limit, a folder the
// program may not write to: the old file stays whole). Where the file system
// cannot make a file of no name, the file is made under its temporary name
// from the start (created exclusively, never following a link). A temporary
// file that is not committed is removed.
// Permissions: `mode`, when given, is set on the open descriptor before any
// byte is written (so a secret is never readable by others, whatever the
// umask); otherwise a replaced file keeps its mode and a new file gets 0666
// minus the umask. The folder must exist. The temporary files and folders
// that writers killed part-way left in it are removed first
// (abandoned_temporaries.h).
//
// Reading: `read_file_bytes` reads a regular file whole, up to a size cap
// (1 GiB unless the caller gives its own), so that a device, a FIFO or a
// growing file can never make it block or read without end. It is
// InputFile::open and read_all (input_file.h) in one call.
//
// Paths holding a NUL byte are refused by every function here (the system
// would silently cut them at that byte): InvalidInput "路径中含有空字符（\0），已拒绝".
//
// Errors: AppError::io with the system's text ("Permission denied (os error 13)")
// unless stated otherwise.
// Thread-safety: safe from any thread; concurrent writers of one target each
// use their own temporary file and the last rename wins.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "shared/app_error.h"
#include "shared/file_primitives.h"

namespace quarnelle {

inline constexpr std::uint64_t kDefaultFileReadLimit = std::uint64_t{1} << 30;  // 1 GiB

class ReplacementFile {
 public:
  // Opens the temporary file beside `target`.
  static Result<ReplacementFile> create(const std::filesystem::path& target, std::optional<mode_t> mode = std::nullopt);
  // The same with the temporary file created with `mode` (never wider,
  // whatever the umask) and its exact mode left to the caller, for a caller
  // that sets it on fd() and goes on when the file system keeps no modes.
  static Result<ReplacementFile> create_no_wider_than(const std::filesystem::path& target, mode_t mode);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~ReplacementFile();

  // The open descriptor of the temporary file (for positioned writes).
  int fd() const { return fd_; }
  const std::filesystem::path& target() const { return target_; }

  // Appends all of `bytes`.
  Status write(std::string_view bytes);

  // Puts the written content in place of the target, replacing it.
  Status commit();

  // Puts the written content in place only when no file of the target's name
  // exists (the check and the creation are one step): true when it was put
  // in place, false when another file already had the name (left untouched).
  Result<bool> commit_if_absent();

  // The same under `name`, a path in the target's folder; after false the
  // content may be put under another name.
  Result<bool> commit_if_absent_as(const std::filesystem::path& name);

 private:
  ReplacementFile(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  Status sync();
  // 0, or the system's error number of linking the content at `name`.
  int link_at(const std::filesystem::path& name) const;
  // Drops the temporary name, if any, and the descriptor with its lock.
  void finish();
  void discard();

  std::filesystem::path target_;
  // Empty while the file has no name.
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool committed_ = false;
  bool synced_ = false;
};

// ReplacementFile in one call: create, write `bytes`, commit.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             std::optional<mode_t> mode = std::nullopt);

// The whole content of a regular file. Refused: a path holding a NUL byte
// (InvalidInput, as above), a folder (Io "Is a directory (os error 21)"),
// anything else that is not a regular file such as a device or a FIFO
// (InvalidInput "不是普通文件，已拒绝读取: {path}"), and a file larger than
// `max_bytes` (InvalidInput "文件过大（{:.1} MB，上限 {} MB）"). Opening never
// waits for a FIFO's writer.
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultFileReadLimit);

}  // namespace quarnelle
