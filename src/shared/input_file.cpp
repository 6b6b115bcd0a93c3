#include "shared/input_file.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "shared/file_primitives.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;

AppError too_large(std::uint64_t size, std::uint64_t limit) {
  return AppError::invalid_input(fmt::format("文件过大（{:.1f} MB，上限 {:g} MB）",
                                             static_cast<double>(size) / kBytesPerMb,
                                             static_cast<double>(limit) / kBytesPerMb));
}

}  // namespace

AppError InputFileRefusal::to_error(const std::filesystem::path& path) const {
  switch (kind) {
    case Kind::NulInPath: return AppError::invalid_input("路径中含有空字符（\\0），已拒绝");
    case Kind::System: return io_error_from_errno(error_number);
    case Kind::Folder: return io_error_from_errno(EISDIR);
    case Kind::NotRegular: return AppError::invalid_input(fmt::format("不是普通文件，已拒绝读取: {}", path.string()));
    case Kind::TooLarge: return too_large(size, limit);
  }
  return io_error_from_errno(EINVAL);
}

std::expected<InputFile, InputFileRefusal> InputFile::try_open(const std::filesystem::path& path,
                                                               std::uint64_t max_bytes, Links links) {
  using Kind = InputFileRefusal::Kind;
  if (!check_path_has_no_nul(path)) return std::unexpected(InputFileRefusal{.kind = Kind::NulInPath});
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::unexpected(InputFileRefusal{.kind = Kind::System, .error_number = errno});
  // Owned from here, so every refusal below closes it.
  InputFile file(fd, 0, max_bytes);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(InputFileRefusal{.kind = Kind::System, .error_number = errno});
  if (S_ISDIR(info.st_mode)) return std::unexpected(InputFileRefusal{.kind = Kind::Folder});
  if (!S_ISREG(info.st_mode)) return std::unexpected(InputFileRefusal{.kind = Kind::NotRegular});
  file.size_ = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (file.size_ > max_bytes) {
    return std::unexpected(InputFileRefusal{.kind = Kind::TooLarge, .size = file.size_, .limit = max_bytes});
  }
  // A regular file never makes a read wait for long, but a library handed the
  // descriptor expects an ordinary one.
  if (const int status = ::fcntl(fd, F_GETFL); status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return file;
}

Result<InputFile> InputFile::open(const std::filesystem::path& path, std::uint64_t max_bytes, Links links) {
  auto opened = try_open(path, max_bytes, links);
  if (!opened) return fail(opened.error().to_error(path));
  return std::move(*opened);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), max_bytes_(other.max_bytes_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close_now();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    max_bytes_ = other.max_bytes_;
  }
  return *this;
}

InputFile::~InputFile() { close_now(); }

void InputFile::close_now() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int InputFile::release() { return std::exchange(fd_, -1); }

Result<std::size_t> InputFile::read_at(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  std::size_t filled = 0;
  while (filled < capacity) {
    const ssize_t got = ::pread(fd_, buffer + filled, capacity - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error_from_errno(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

Result<std::string> InputFile::read_all() const {
  // The size the file had is read straight into the answer (a novel of many
  // megabytes is copied once, not through a buffer); a file that grew since
  // goes on through the buffer below.
  std::string content;
  std::optional<AppError> read_error;
  content.resize_and_overwrite(static_cast<std::size_t>(size_), [&](char* data, std::size_t capacity) {
    auto got = read_at(0, data, capacity);
    if (!got) read_error = std::move(got.error());
    return got.value_or(0);
  });
  if (read_error) return fail(std::move(*read_error));
  char buffer[65536];
  for (;;) {
    QN_TRY(const std::size_t got, read_at(content.size(), buffer, sizeof buffer));
    if (got == 0) break;
    content.append(buffer, got);
    if (content.size() > max_bytes_) return fail(too_large(content.size(), max_bytes_));
  }
  return content;
}

Result<std::string> InputFile::read_head(std::size_t count) const {
  std::string head(count, '\0');
  QN_TRY(const std::size_t got, read_at(0, head.data(), count));
  head.resize(got);
  return head;
}

Status InputFile::copy_to_fd(int out) const {
  std::string piece(kCopyPiece, '\0');
  std::uint64_t offset = 0;
  for (;;) {
    QN_TRY(const std::size_t got, read_at(offset, piece.data(), piece.size()));
    if (got == 0) return {};
    offset += got;
    if (offset > max_bytes_) return fail(too_large(offset, max_bytes_));
    QN_CHECK(write_all_to_fd(out, std::string_view(piece.data(), got)));
  }
}

}  // namespace quarnelle
