#include "services/media_tasks/unique_media_file.h"

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/media_folder.h"

namespace quarnelle {
namespace {

// Fills the open descriptor of the new file.
using MediaFileFiller = std::function<Status(int fd)>;

Result<std::string> reserve_and_fill(const std::filesystem::path& data_dir, std::string_view folder,
                                     const MediaFileNamer& name_for, const MediaFileFiller& fill) {
  QN_TRY(const std::filesystem::path directory, make_media_folder(data_dir, folder));
  // Written whole before it gets a name: a copy killed part-way leaves no
  // partial file under a name that looks finished.
  QN_TRY(ReplacementFile file, ReplacementFile::create_no_wider_than(directory / name_for(1), 0666));
  QN_CHECK(fill(file.fd()));
  for (std::uint32_t attempt = 1; attempt <= kMaxMediaFileAttempts; ++attempt) {
    const std::string name = attempt == 1 ? file.target().filename().string() : name_for(attempt);
    QN_TRY(const bool placed, file.commit_if_absent_as(directory / name));
    if (placed) return fmt::format("{}/{}", folder, name);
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
