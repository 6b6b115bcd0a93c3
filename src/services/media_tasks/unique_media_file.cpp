#include "services/media_tasks/unique_media_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/media_folder.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

// Fills the open descriptor of the newly created file.
using MediaFileFiller = std::function<Status(int fd)>;

Status fill_and_close(int fd, const MediaFileFiller& fill) {
  Status written = fill(fd);
  const int closed = ::close(fd);
  if (!written) return written;
  if (closed != 0) return fail(io_error_from_errno(errno));
  return {};
}

Result<std::string> reserve_and_fill(const std::filesystem::path& data_dir, std::string_view folder,
                                     const MediaFileNamer& name_for, const MediaFileFiller& fill) {
  QN_TRY(const std::filesystem::path directory, make_media_folder(data_dir, folder));
  std::error_code ec;
  for (std::uint32_t attempt = 1; attempt <= kMaxMediaFileAttempts; ++attempt) {
    const std::string name = name_for(attempt);
    const std::filesystem::path file = directory / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(io_error_from_errno(errno));
    }
    if (Status written = fill_and_close(fd, fill); !written) {
      std::filesystem::remove(file, ec);
      return fail(std::move(written).error());
    }
    return fmt::format("{}/{}", folder, name);
  }
  return fail(AppError::custom("同名文件过多，无法分配新的图片文件名"));
}

}  // namespace

Status copy_file_to_fd(const std::filesystem::path& source, int fd) {
  auto input = InputFile::try_open(source, kNoFileSizeCap);
  if (!input && input.error().kind == InputFileRefusal::Kind::System)
    return fail(AppError::io(fmt::format("无法打开文件: {}", source.string())));
  if (!input) return fail(input.error().to_error(source));
  return input->copy_to_fd(fd);
}

std::string shot_import_file_name(std::int64_t shot_id, std::string_view stamp, std::string_view ext,
                                  std::uint32_t attempt) {
  if (attempt <= 1) return fmt::format("shot_{}_{}_import.{}", shot_id, stamp, ext);
  return fmt::format("shot_{}_{}_{}_import.{}", shot_id, stamp, attempt, ext);
}

Result<std::string> reserve_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                              const MediaFileNamer& name_for, std::string_view bytes) {
  return reserve_and_fill(data_dir, folder, name_for, [&](int fd) { return write_all_to_fd(fd, bytes); });
}

Result<std::string> copy_into_unique_media_file(const std::filesystem::path& data_dir, std::string_view folder,
                                                const MediaFileNamer& name_for, const InputFile& source) {
  return reserve_and_fill(data_dir, folder, name_for, [&](int fd) { return source.copy_to_fd(fd); });
}

}  // namespace quarnelle
