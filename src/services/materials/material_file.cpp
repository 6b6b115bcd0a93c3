/*
 * Names, classifies and copies user files for the material library. The extension and title
 * helpers work on the path text alone, and their results feed the copy and the library row. The
 * copy opens the source first, then makes the folder, then claims a free name by exclusive
 * creation and writes through that same descriptor, so there is no gap between finding a name free
 * and taking it.
 */
#include "services/materials/material_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "services/media_tasks/media_file_copy.h"
#include "shared/input_file.h"
#include "shared/media_folder.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 8> kVideoExtensions = {"mp4", "mov", "mkv", "webm", "avi", "m4v", "flv", "wmv"};
// Same-millisecond additions are rare; the bound only keeps a full folder
// from looping for long.
constexpr int kMaxNameAttempts = 10000;

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (a late write error shows here).
  Status close() {
    // The member is cleared before closing so that the destructor does not close the same number
    // again; by then another thread may have been given it.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(io_error_from_errno(errno));
    return {};
  }

 private:
  int fd_;
};

// When copying fails, the descriptor stays open here and its destructor in the caller closes it.
// On success the explicit close matters: an error from it makes the whole copy count as failed.
Status copy_into_created_file(const InputFile& source, FileDescriptor& target) {
  QN_CHECK(source.copy_to_fd(target.get()));
  return target.close();
}

}  // namespace

std::string_view material_kind_for_extension(std::string_view extension) {
  for (std::string_view video : kVideoExtensions) {
    if (extension == video) return "video";
  }
  return "image";
}

std::string material_extension(const std::filesystem::path& source) {
  // A source without an extension gets "mp4" and so is later classed as a video.
  return lowercase_extension(source).value_or("mp4");
}

std::string material_title(const std::filesystem::path& source) {
  std::string stem = source.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return "素材";
  return stem;
}

Result<std::string> copy_into_new_material_file(const std::filesystem::path& data_dir, std::string_view stamp,
                                                std::string_view extension, const std::filesystem::path& source) {
  // Opened before anything is created, and checked on its descriptor: the
  // path may have become a FIFO since the caller looked at it.
  auto opened = InputFile::try_open(source, kNoFileSizeCap);
  if (!opened) {
    if (opened.error().kind == InputFileRefusal::Kind::NotRegular ||
        opened.error().kind == InputFileRefusal::Kind::Folder)
      return fail(AppError::invalid_input("素材文件不存在"));
    return fail(opened.error().to_error(source));
  }
  QN_TRY(const std::filesystem::path folder, make_media_folder(data_dir, kMaterialsFolder));
  std::error_code ec;
  // With stamp 20240131120509123 and png, attempt 1 tries mat_20240131120509123.png and attempt 2
  // tries mat_20240131120509123_2.png.
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? fmt::format("mat_{}.{}", stamp, extension)
                                          : fmt::format("mat_{}_{}.{}", stamp, attempt, extension);
    const std::filesystem::path target = folder / name;
    FileDescriptor created(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (created.get() < 0) {
      // Only a taken name is worth another attempt; a full disk or a missing permission would not
      // be cured by a new name.
      if (errno == EEXIST) continue;
      return fail(io_error_from_errno(errno));
    }
    if (Status copied = copy_into_created_file(*opened, created); !copied) {
      std::filesystem::remove(target, ec);
      return fail(std::move(copied).error());
    }
    return fmt::format("{}/{}", kMaterialsFolder, name);
  }
  return fail(AppError::custom("同名文件过多，无法分配新的素材文件名"));
}

}  // namespace quarnelle
