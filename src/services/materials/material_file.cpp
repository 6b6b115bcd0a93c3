#include "services/materials/material_file.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "services/media_tasks/media_file_copy.h"
#include "shared/atomic_file.h"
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
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(io_error_from_errno(errno));
    return {};
  }

 private:
  int fd_;
};

Status copy_bytes(int from, int to) {
  std::array<char, 1 << 16> buffer{};
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(io_error_from_errno(errno));
    }
    if (got == 0) return {};
    QN_CHECK(write_all_to_fd(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
  }
}

Status copy_into_created_file(const std::filesystem::path& source, FileDescriptor& target) {
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return fail(io_error_from_errno(errno));
  QN_CHECK(copy_bytes(input.get(), target.get()));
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
  return lowercase_extension(source).value_or("mp4");
}

std::string material_title(const std::filesystem::path& source) {
  std::string stem = source.stem().string();
  if (stem.empty() || !is_valid_utf8(stem)) return "素材";
  return stem;
}

Result<std::string> copy_into_new_material_file(const std::filesystem::path& data_dir, std::string_view stamp,
                                                std::string_view extension, const std::filesystem::path& source) {
  QN_CHECK(check_path_has_no_nul(source));
  QN_TRY(const std::filesystem::path folder, make_media_folder(data_dir, kMaterialsFolder));
  std::error_code ec;
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? fmt::format("mat_{}.{}", stamp, extension)
                                          : fmt::format("mat_{}_{}.{}", stamp, attempt, extension);
    const std::filesystem::path target = folder / name;
    FileDescriptor created(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (created.get() < 0) {
      if (errno == EEXIST) continue;
      return fail(io_error_from_errno(errno));
    }
    if (Status copied = copy_into_created_file(source, created); !copied) {
      std::filesystem::remove(target, ec);
      return fail(std::move(copied).error());
    }
    return fmt::format("{}/{}", kMaterialsFolder, name);
  }
  return fail(AppError::custom("同名文件过多，无法分配新的素材文件名"));
}

}  // namespace quarnelle
