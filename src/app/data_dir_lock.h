#pragma once
// One process per data directory. Every process that opens a data directory
// (the desktop program, a headless core, a test) first takes an exclusive
// lock on its lock file; a process that cannot take it must not touch the
// data, since two processes would each run the start-up repairs, the
// migrations and the background work of the other's rows.
//
// The lock is an advisory flock on `<data_dir>/app.lock`, held by an open
// descriptor that is closed on exec: it ends with the process (also on a
// crash or a kill), with the handle, and across the program's restart by exec.
// Within one process a second lock of the same folder is refused too.
//
// Thread-safety: a DataDirLock is a plain owned value.

#include <filesystem>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr const char* kDataDirLockFileName = "app.lock";

// Creates the data directory when missing with mode 0700, whatever the umask
// (its parents as the umask allows); an existing one of ours that others may
// read or enter is narrowed to its owner. Io when it cannot be made.
Status prepare_private_data_dir(const std::filesystem::path& data_dir);

class DataDirLock {
 public:
  // Takes the lock without waiting (the lock file is created 0600).
  // Custom "数据目录正被另一个 Quarnelle 进程使用：{dir}" when another holder has it;
  // Io when the lock file cannot be opened.
  static Result<DataDirLock> acquire(const std::filesystem::path& data_dir);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  // Releases the lock.
  ~DataDirLock();

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quarnelle
