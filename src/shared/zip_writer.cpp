/*
 * Streams a ZIP archive into a replacement file through one append buffer. Starting an entry first
 * closes the one before it, then appends a local header whose CRC and sizes are zero; data passes
 * through the CRC and, if asked, zlib; closing the entry flushes the buffer and overwrites those
 * zeros in place. The records gathered on the way are turned into the central directory at the
 * end, and only then is the file committed. `position` counts bytes as they enter the buffer, so
 * recorded offsets hold whether or not the bytes have reached the file.
 */
#include "shared/zip_writer.h"

#include <cerrno>
#include <ctime>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <fmt/format.h>

#include "shared/atomic_file.h"
#include "shared/os_error.h"

namespace quarnelle {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
// The high byte names Unix as the host system, which is what makes readers take the upper half of
// the external attributes as a file mode.
constexpr std::uint16_t kMadeByUnix30 = (3u << 8) | 30u;
constexpr std::uint32_t kUnixFileMode0644 = 0100644u;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();
// Offset of the CRC field inside a local header.
constexpr std::uint64_t kLocalCrcOffset = 14;
constexpr std::size_t kBufferSize = 1 << 16;

// ZIP fields are little-endian on any host: put16 of 0x0102 appends 02 01, and put32 of the local
// signature appends 50 4B 03 04, the familiar "PK" start.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

bool is_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The default is the earliest moment the format can hold, and doubles as the fallback when the
// clock cannot be converted.
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

DosTime dos_time_now(ZipTimestamps timestamps) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  const bool converted = timestamps == ZipTimestamps::Utc ? gmtime_r(&now, &local) != nullptr
                                                          : localtime_r(&now, &local) != nullptr;
  // The date field stores years since 1980 in seven bits, so an earlier year would turn into a
  // negative shift operand.
  if (!converted || local.tm_year < 80) return {};
  DosTime t;
  // Seconds are kept in steps of two: 13:45:31 packs as 26624 + 1440 + 15 = 28079 and reads back
  // as 13:45:30.
  t.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // tm_year counts from 1900 and tm_mon from 0: tm_year 100, tm_mon 2, tm_mday 5 gives (20 << 9) +
  // (3 << 5) + 5 = 10341.
  t.date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return t;
}

// Kept until the archive is finished, because the central directory repeats these values. Sizes
// are 64-bit so that passing 4 GiB is detected instead of wrapping.
struct EntryRecord {
  std::string name;
  ZipCompression compression = ZipCompression::Deflate;
  std::uint64_t header_offset = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

// Shared, like the two helpers below, by the local header and the central record, so both copies
// of the field agree.
std::uint16_t flags_for(const EntryRecord& entry) {
  return is_ascii(entry.name) ? 0 : kUtf8NameFlag;
}
std::uint16_t method_for(const EntryRecord& entry) {
  return entry.compression == ZipCompression::Deflate ? 8 : 0;
}
std::uint16_t version_needed_for(const EntryRecord& entry) {
  return entry.compression == ZipCompression::Deflate ? 20 : 10;
}

AppError too_large(std::string_view what) {
  return AppError::custom(fmt::format("{}超出 ZIP 的 4 GiB 上限", what));
}

}  // namespace

struct ZipWriter::Impl {
  // Members are initialised in declaration order, so `file` must stay declared before `fd`: the
  // descriptor is read from the member already moved into place.
  explicit Impl(ReplacementFile output) : file(std::move(output)), fd(file.fd()) {}
  ReplacementFile file;
  int fd;
  std::uint64_t position = 0;  // bytes handed to the file so far (buffer included)
  std::string buffer;
  DosTime stamp;
  std::vector<EntryRecord> entries;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> names;
  bool entry_open = false;
  // Tracks whether zlib holds memory for `deflater`, so that it is released once, by end_entry or
  // by the destructor of a writer dropped in mid-entry.
  bool deflating = false;
  z_stream deflater{};
  bool finished = false;

  ~Impl() {
    if (deflating) deflateEnd(&deflater);
  }

  Status flush() {
    QN_CHECK(write_all_to_fd(fd, buffer));
    buffer.clear();
    return {};
  }

  // The buffer may overshoot before it is flushed. With deflate output the worst case is 65535
  // bytes waiting plus a piece of 65536, which is 131071 and fits the space reserved in `create`.
  Status emit(std::string_view bytes) {
    buffer.append(bytes);
    position += bytes.size();
    if (buffer.size() >= kBufferSize) return flush();
    return {};
  }

  // pwrite leaves the descriptor's own offset alone, so later appends continue at the end of the
  // file. Short writes advance both the text and the offset.
  Status patch(std::uint64_t offset, std::string_view bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t written = ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(offset));
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(io_error_from_errno(errno));
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
      offset += static_cast<std::uint64_t>(written);
    }
    return {};
  }

  // Runs the deflater over `input` (none with Z_FINISH) and emits its output.
  Status pump(std::string_view input, int flush_mode) {
    EntryRecord& entry = entries.back();
    // zlib's input pointer is not const by default, but deflate only reads from it.
    deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    deflater.avail_in = static_cast<uInt>(input.size());
    char out[kBufferSize];
    for (;;) {
      deflater.next_out = reinterpret_cast<Bytef*>(out);
      deflater.avail_out = sizeof out;
      const int rc = deflate(&deflater, flush_mode);
      if (rc == Z_STREAM_ERROR) return fail(AppError::custom("zlib deflate failed"));
      const std::size_t produced = sizeof out - deflater.avail_out;
      entry.compressed_size += produced;
      QN_CHECK(emit(std::string_view(out, produced)));
      // Without Z_FINISH, unused output space means the input is consumed; a full buffer may hide
      // more output, so the loop runs again. That extra call may find nothing to do and return
      // Z_BUF_ERROR, which is harmless. With Z_FINISH only Z_STREAM_END proves that the tail is
      // out.
      if (flush_mode == Z_FINISH ? rc == Z_STREAM_END : deflater.avail_out != 0) return {};
    }
  }

  Status write_data(std::string_view bytes) {
    EntryRecord& entry = entries.back();
    // zlib counts in uInt; feed large inputs in slices.
    while (!bytes.empty()) {
      const std::string_view slice = bytes.substr(0, std::size_t{1} << 30);
      bytes.remove_prefix(slice.size());
      // The CRC covers the bytes before compression and is carried from slice to slice and call to
      // call, starting at 0.
      entry.crc = static_cast<std::uint32_t>(
          crc32(entry.crc, reinterpret_cast<const Bytef*>(slice.data()), static_cast<uInt>(slice.size())));
      entry.uncompressed_size += slice.size();
      if (entry.compression == ZipCompression::Deflate) {
        QN_CHECK(pump(slice, Z_NO_FLUSH));
      } else {
        entry.compressed_size += slice.size();
        QN_CHECK(emit(slice));
      }
    }
    return {};
  }

  Status end_entry() {
    // Lets start_entry and finish call this without asking whether an entry is open.
    if (!entry_open) return {};
    entry_open = false;
    EntryRecord& entry = entries.back();
    if (entry.compression == ZipCompression::Deflate) {
      const Status pumped = pump({}, Z_FINISH);
      // Released before the pump's status is examined, so a failed last write does not keep zlib's
      // memory.
      deflateEnd(&deflater);
      deflating = false;
      QN_CHECK(pumped);
    }
    if (entry.compressed_size > kMax32 || entry.uncompressed_size > kMax32)
      return fail(too_large(fmt::format("条目 {} ", entry.name)));
    // The header may still sit in the buffer; patching first would let the later flush write its
    // zeros over the real values.
    QN_CHECK(flush());
    std::string fields;
    put32(fields, entry.crc);
    put32(fields, static_cast<std::uint32_t>(entry.compressed_size));
    put32(fields, static_cast<std::uint32_t>(entry.uncompressed_size));
    // The CRC follows a 4-byte signature and five 2-byte fields, 4 + 10 = 14, and the three
    // patched fields are adjacent, so one 12-byte write covers them.
    return patch(entry.header_offset + kLocalCrcOffset, fields);
  }

  Status begin_entry(std::string_view name, ZipCompression compression) {
    // Each refusal comes before the header is emitted or the entry recorded, so a rejected name
    // adds nothing to the directory.
    if (names.contains(name)) return fail(AppError::custom(fmt::format("ZIP 条目重名: {}", name)));
    if (entries.size() >= kMaxEntries) return fail(AppError::custom("ZIP 条目数超出 65535 的上限"));
    if (name.size() > std::numeric_limits<std::uint16_t>::max())
      return fail(AppError::custom("ZIP 条目名过长"));
    if (position > kMax32) return fail(too_large("压缩包"));
    EntryRecord entry;
    entry.name = std::string(name);
    entry.compression = compression;
    entry.header_offset = position;
    std::string header;
    put32(header, kLocalHeaderSignature);
    put16(header, version_needed_for(entry));
    put16(header, flags_for(entry));
    put16(header, method_for(entry));
    put16(header, stamp.time);
    put16(header, stamp.date);
    put32(header, 0);  // CRC and sizes: filled in by end_entry
    put32(header, 0);
    put32(header, 0);
    put16(header, static_cast<std::uint16_t>(name.size()));
    put16(header, 0);
    header.append(name);
    if (compression == ZipCompression::Deflate) {
      deflater = z_stream{};
      // Negative window bits select raw deflate, without the zlib header and checksum that ZIP
      // data must not carry.
      if (deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(AppError::custom("zlib deflateInit2 failed"));
      deflating = true;
    }
    // Must precede the move below, which takes the name out of `entry`.
    names.insert(entry.name);
    entries.push_back(std::move(entry));
    entry_open = true;
    return emit(header);
  }

  Status write_central_directory() {
    const std::uint64_t directory_offset = position;
    for (const EntryRecord& entry : entries) {
      std::string record;
      put32(record, kCentralHeaderSignature);
      put16(record, kMadeByUnix30);
      put16(record, version_needed_for(entry));
      put16(record, flags_for(entry));
      put16(record, method_for(entry));
      put16(record, stamp.time);
      put16(record, stamp.date);
      put32(record, entry.crc);
      put32(record, static_cast<std::uint32_t>(entry.compressed_size));
      put32(record, static_cast<std::uint32_t>(entry.uncompressed_size));
      put16(record, static_cast<std::uint16_t>(entry.name.size()));
      put16(record, 0);  // extra field length
      put16(record, 0);  // comment length
      put16(record, 0);  // disk number
      put16(record, 0);  // internal attributes
      // The mode belongs in the upper 16 bits: 0100644 is 0x81A4, stored as 0x81A40000.
      put32(record, kUnixFileMode0644 << 16);
      // The narrowing loses nothing: begin_entry refused offsets above 32 bits, as end_entry did
      // for the sizes.
      put32(record, static_cast<std::uint32_t>(entry.header_offset));
      record.append(entry.name);
      QN_CHECK(emit(record));
    }
    const std::uint64_t directory_size = position - directory_offset;
    // Checked once the directory's length is known; failing here returns before the commit in
    // `finish`. A position that fits also bounds the directory's offset and size.
    if (position > kMax32) return fail(too_large("压缩包"));
    std::string end;
    put32(end, kEndRecordSignature);
    put16(end, 0);
    put16(end, 0);
    // Entries on this disk, then entries in total; they are equal because the archive has a single
    // disk.
    put16(end, static_cast<std::uint16_t>(entries.size()));
    put16(end, static_cast<std::uint16_t>(entries.size()));
    put32(end, static_cast<std::uint32_t>(directory_size));
    put32(end, static_cast<std::uint32_t>(directory_offset));
    put16(end, 0);
    QN_CHECK(emit(end));
    return flush();
  }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr can destroy an Impl only where its type is complete.
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, ZipTimestamps timestamps) {
  QN_TRY(ReplacementFile file, ReplacementFile::create(path));
  auto impl = std::make_unique<Impl>(std::move(file));
  // Taken once, so the local and central headers of all entries carry the same time.
  impl->stamp = dos_time_now(timestamps);
  impl->buffer.reserve(kBufferSize * 2);
  return ZipWriter(std::move(impl));
}

Status ZipWriter::start_entry(std::string_view name, ZipCompression compression) {
  if (impl_->finished) return fail(AppError::custom("ZIP 已完成，不能再写入"));
  QN_CHECK(impl_->end_entry());
  return impl_->begin_entry(name, compression);
}

Status ZipWriter::write(std::string_view bytes) {
  // Also refuses writes after `finish`, which closes the last entry.
  if (!impl_->entry_open) return fail(AppError::custom("ZIP 写入前未开始条目"));
  return impl_->write_data(bytes);
}

Status ZipWriter::finish() {
  if (impl_->finished) return {};
  QN_CHECK(impl_->end_entry());
  QN_CHECK(impl_->write_central_directory());
  impl_->finished = true;
  return impl_->file.commit();
}

}  // namespace quarnelle
