/*
 * Opens a ZIP file through libzip, looks entries up by name and streams their bytes. A caller goes
 * from open() to find(), passes the Entry to open_entry() and calls read() on the result until it
 * gives 0. Archive and reader each own one libzip handle, and a null handle marks an object that
 * has been moved from. An entry is read through its archive, so the archive must stay alive as
 * long as the reader is in use.
 */
#include "services/project_package/package_archive.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <zip.h>

#include "shared/input_file.h"
#include "shared/os_error.h"

namespace quarnelle {
PackageEntryReader::PackageEntryReader(PackageEntryReader&& other) noexcept : file_(other.file_) {
  other.file_ = nullptr;
}

PackageEntryReader& PackageEntryReader::operator=(PackageEntryReader&& other) noexcept {
  if (this != &other) {
    if (file_) zip_fclose(file_);
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

PackageEntryReader::~PackageEntryReader() {
  if (file_) zip_fclose(file_);
}

Result<std::size_t> PackageEntryReader::read(char* buffer, std::size_t capacity) {
  const zip_int64_t got = zip_fread(file_, buffer, capacity);
  if (got < 0) return fail(AppError::io(zip_error_strerror(zip_file_get_error(file_))));
  return static_cast<std::size_t>(got);
}

Result<PackageArchive> PackageArchive::open(const std::filesystem::path& source) {
  // The file is opened first so that a missing or unreadable file is told
  // apart from one that is not an archive.
  // Opened without waiting, so that a FIFO given as the package cannot hang
  // the open; only a regular file is read.
  auto input = InputFile::try_open(source, kNoFileSizeCap);
  if (!input && input.error().kind == InputFileRefusal::Kind::System)
    return fail(io_error_from_errno(input.error().error_number));
  if (!input) return fail(AppError::invalid_input("打开工程包失败: 不是普通文件"));
  // From release() on the descriptor is this function's to close, which the failure branch below
  // does itself.
  const int fd = input->release();
  int code = 0;
  // libzip takes the descriptor over when it succeeds.
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  if (!archive) {
    ::close(fd);
    // The text belongs to the error object, so it is copied before zip_error_fini frees it.
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(AppError::invalid_input(fmt::format("打开工程包失败: {}", text)));
  }
  zip_error_fini(&error);
  // Owned from here on, so the refusal below also discards the archive.
  PackageArchive opened(archive);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > kMaxPackageEntries)
    return fail(AppError::invalid_input(
        fmt::format("工程包里有 {} 个条目，超过上限 {}，已拒绝导入", count, kMaxPackageEntries)));
  return opened;
}

PackageArchive::PackageArchive(PackageArchive&& other) noexcept : archive_(other.archive_) { other.archive_ = nullptr; }

PackageArchive::~PackageArchive() {
  if (archive_) zip_discard(archive_);
}

std::optional<PackageArchive::Entry> PackageArchive::find(std::string_view name) const {
  const std::string wanted(name);
  // The raw flag compares the name's bytes as stored, without converting character sets.
  const zip_int64_t index = zip_name_locate(archive_, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) != 0) return std::nullopt;
  const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  // Only for plain stored data is the compressed size also the content's length: such an entry
  // declaring 0 with 5000 bytes of data gets a held_size of 5000, while a deflated one keeps 0.
  const bool stored = (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE &&
                      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method == ZIP_EM_NONE &&
                      (stat.valid & ZIP_STAT_COMP_SIZE);
  return Entry{static_cast<std::uint64_t>(index), declared, stored ? std::max(declared, stat.comp_size) : declared};
}

std::optional<PackageEntryReader> PackageArchive::open_entry(const Entry& entry) const {
  zip_file_t* file = zip_fopen_index(archive_, entry.index, 0);
  if (!file) return std::nullopt;
  return PackageEntryReader(file);
}

}  // namespace quarnelle
