/*
 * Stores bytes under a file name that no existing file has, and returns the path relative to the
 * data directory. Creating the file is itself the test for a free name, so concurrent callers
 * cannot claim the same one.
 */
#include "services/media/unique_media_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

// The descriptor is closed even after a failed write, whose error then takes precedence; a failing
// close counts as a failed write.
Status write_and_close(int fd, std::string_view bytes) {
  Status written = write_all_to_fd(fd, bytes);
  const int closed = ::close(fd);
  if (!written) return written;
  if (closed != 0) return fail(io_error_from_errno(errno));
  return {};
}

}  // namespace

Result<std::string> reserve_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                              const MediaFileNamer& name_for, std::string_view bytes) {
  const std::filesystem::path directory = data_dir / std::filesystem::path(folder);
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return fail(io_error_from_errno(ec.value()));
  for (std::uint32_t attempt = 1; attempt <= kMaxMediaFileAttempts; ++attempt) {
    // The namer must vary its result with the attempt number, or each retry meets the same file.
    const std::string name = name_for(attempt);
    const std::filesystem::path file = directory / name;
    // O_EXCL makes open fail with EEXIST when the name is taken; only that error leads to another
    // attempt.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(io_error_from_errno(errno));
    }
    if (Status written = write_and_close(fd, bytes); !written) {
      std::filesystem::remove(file, ec);
      return fail(std::move(written).error());
    }
    return fmt::format("{}/{}", folder, name);
  }
  return fail(AppError::custom("同名文件过多，无法分配新的图片文件名"));
}

}  // namespace quarnelle
