/*
 * Wraps a libzip archive over bytes held in memory and gives access to its entries by index. open
 * builds the archive, check_unpacked_sizes measures what it expands to, and find and stream then
 * locate and read single parts. The size check is a separate call that neither find nor stream
 * makes, so the caller has to run it before streaming. libzip handles are held by unique_ptr with
 * closers, so early returns release them.
 */
#include "services/storyboard_import/xlsx_archive.h"

#include <array>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "shared/ascii.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::size_t kScratchBytes = 8 * 1024;

AppError open_failed(std::string_view detail) {
  return AppError::invalid_input(fmt::format("xlsx 打开失败（不是有效的 zip 包或已损坏）：{}", to_valid_utf8(detail)));
}

AppError part_too_big(std::string_view name) {
  return AppError::invalid_input(fmt::format("xlsx 内部文件「{}」解压后超过 {} MB，疑似异常文件，已拒绝",
                                             to_valid_utf8(name), kMaxXlsxPartBytes / 1024 / 1024));
}

AppError total_too_big() {
  return AppError::invalid_input(
      fmt::format("xlsx 压缩包解压后总体积超过 {} MB，疑似异常文件，已拒绝", kMaxXlsxTotalBytes / 1024 / 1024));
}

// Worksheets and the shared strings have a limit of their own.
bool is_watched_part(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "xl/sharedstrings.xml") return true;
  return lower.starts_with("xl/worksheets/") && lower.ends_with(".xml");
}

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct GuardedEntry {
  std::uint64_t index;
  std::string name;
  bool watched;
};

}  // namespace

// zip_discard closes without writing anything back and also frees the source the archive was
// opened from.
void XlsxArchive::Closer::operator()(zip_t* archive) const { zip_discard(archive); }

XlsxArchive::XlsxArchive(zip_t* archive) : archive_(archive) {}
XlsxArchive::XlsxArchive(XlsxArchive&&) noexcept = default;
XlsxArchive& XlsxArchive::operator=(XlsxArchive&&) noexcept = default;
XlsxArchive::~XlsxArchive() = default;

Result<XlsxArchive> XlsxArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer: it still belongs to the caller and is read in
  // place.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string detail = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(open_failed(detail));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    std::string detail = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with us, so it is freed here; after a successful open the
    // archive owns it and freeing it would be a double free.
    zip_source_free(source);
    return fail(open_failed(detail));
  }
  zip_error_fini(&error);
  return XlsxArchive(archive);
}

Status XlsxArchive::check_unpacked_sizes() const {
  zip_t* archive = archive_.get();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<GuardedEntry> entries;
  std::uint64_t declared_total = 0;
  // First pass: only the directory's declared sizes are compared, so an archive that admits to
  // being huge is refused without decompressing anything.
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return fail(open_failed(zip_strerror(archive)));
    }
    const std::string name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
    if (name.ends_with('/')) continue;
    // An entry without a declared size counts as 0 here; the second pass still measures it.
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    const bool watched = is_watched_part(name);
    if (watched && declared > kMaxXlsxPartBytes) return fail(part_too_big(name));
    // Saturates instead of wrapping, since a sum that overflowed to a small number would slip
    // under the limit.
    declared_total = declared > UINT64_MAX - declared_total ? UINT64_MAX : declared_total + declared;
    if (declared_total > kMaxXlsxTotalBytes) return fail(total_too_big());
    entries.push_back(GuardedEntry{static_cast<std::uint64_t>(i), name, watched});
  }
  // Second pass: declared sizes can be false, so the entries are really unpacked, and `budget` is
  // what remains of the total for the entries still to come.
  std::uint64_t budget = kMaxXlsxTotalBytes;
  std::array<char, kScratchBytes> scratch{};
  for (const auto& entry : entries) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
    if (!file) return fail(open_failed(zip_strerror(archive)));
    const std::uint64_t limit = entry.watched ? std::min(budget, kMaxXlsxPartBytes) : budget;
    std::uint64_t read_total = 0;
    while (read_total <= limit) {
      // Reads at most one byte past the limit, enough to prove an excess: with 10 bytes left the
      // request is for 11, and a read_total of 11 ends the loop.
      const std::uint64_t want = std::min<std::uint64_t>(scratch.size(), limit + 1 - read_total);
      const zip_int64_t got = zip_fread(file.get(), scratch.data(), want);
      if (got < 0) {
        return fail(AppError::invalid_input(
            fmt::format("xlsx 内部文件「{}」解压失败：{}", to_valid_utf8(entry.name), zip_file_strerror(file.get()))));
      }
      if (got == 0) break;
      read_total += static_cast<std::uint64_t>(got);
    }
    // The part limit is tested first so the message names the part. When the budget was the
    // smaller limit, reading stopped just past it, and the next test reports the total.
    if (entry.watched && read_total > kMaxXlsxPartBytes) return fail(part_too_big(entry.name));
    if (read_total > budget) return fail(total_too_big());
    budget -= read_total;
  }
  return {};
}

std::optional<std::uint64_t> XlsxArchive::find(std::string_view name) const {
  const zip_int64_t index = zip_name_locate(archive_.get(), std::string(name).c_str(), ZIP_FL_NOCASE);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

// An empty result means success, also when the sink stopped early; a string is the error. The view
// handed to the sink points into a buffer that the next read overwrites, so the sink must copy
// what it keeps.
std::optional<std::string> XlsxArchive::stream(std::uint64_t index,
                                               const std::function<bool(std::string_view)>& sink) const {
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_.get(), index, 0));
  if (!file) return std::string(zip_strerror(archive_.get()));
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) return std::string(zip_file_strerror(file.get()));
    if (got == 0) return std::nullopt;
    if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return std::nullopt;
  }
}

}  // namespace quarnelle::storyboard_import
