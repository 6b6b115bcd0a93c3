/*
 * Pulls the file named "ffmpeg" out of a downloaded archive held in memory, either tar.xz or zip,
 * and answers its whole content as a string. Both finders walk the entries in order, pass over
 * those that are not plain files, and stop at the first whose last path component matches exactly.
 * They have three outcomes: the content, an empty optional when no entry matches, and an error
 * when the archive cannot be read. Nothing is written to disk, so the unpacked tar and the result
 * both take up memory.
 */
#include "services/ffmpeg/ffmpeg_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <lzma.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace quarnelle {

namespace {

std::string lzma_error_text(lzma_ret code) {
  switch (code) {
    case LZMA_MEM_ERROR: return "内存不足";
    case LZMA_FORMAT_ERROR: return "不是 xz 格式";
    case LZMA_OPTIONS_ERROR: return "不支持的压缩选项";
    case LZMA_DATA_ERROR: return "数据损坏";
    case LZMA_BUF_ERROR: return "数据不完整";
    default: return fmt::format("lzma 错误 {}", static_cast<int>(code));
  }
}

Result<std::string> decompress_xz(std::string_view compressed) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // UINT64_MAX sets no memory limit. LZMA_CONCATENATED accepts several xz streams in a row, and
  // with it the decoder reports LZMA_STREAM_END only once it is told that the input is complete,
  // hence LZMA_FINISH below.
  lzma_ret started = lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED);
  if (started != LZMA_OK) return fail(AppError::custom(fmt::format("解压 ffmpeg xz 失败: {}", lzma_error_text(started))));
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&stream, lzma_end);
  std::string output;
  stream.next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  stream.avail_in = compressed.size();
  std::string buffer(1 << 20, '\0');
  for (;;) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    stream.avail_out = buffer.size();
    lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    // Appended before the code is looked at, because the call that reports the end may also
    // deliver the last bytes. The part filled is the buffer size less avail_out: 1048576 - 1048000
    // gives 576 bytes.
    output.append(buffer.data(), buffer.size() - stream.avail_out);
    if (code == LZMA_STREAM_END) return output;
    // Input that breaks off early ends here with LZMA_BUF_ERROR once the decoder can make no more
    // progress, so the loop cannot spin.
    if (code != LZMA_OK) return fail(AppError::custom(fmt::format("解压 ffmpeg xz 失败: {}", lzma_error_text(code))));
  }
}

std::string last_component(std::string name) {
  // Some zip tools write backslashes, so both separators count: "a\bin\ffmpeg" gives "ffmpeg". A
  // name ending in a separator gives an empty string.
  std::replace(name.begin(), name.end(), '\\', '/');
  auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string archive_error_text(archive* reader) {
  const char* text = archive_error_string(reader);
  // libarchive answers null when it has recorded no message, and a std::string must not be built
  // from null.
  return text ? text : "未知错误";
}

}  // namespace

Result<std::optional<std::string>> find_ffmpeg_in_tar_xz(std::string_view archive_bytes) {
  // The reader works on this buffer without copying it, so tar has to be declared before the
  // reader and thus outlive it.
  QN_TRY(std::string tar, decompress_xz(archive_bytes));
  std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), tar.data(), tar.size()) != ARCHIVE_OK) {
    return fail(AppError::custom(fmt::format("读取 ffmpeg tar 失败: {}", archive_error_text(reader.get()))));
  }
  for (;;) {
    archive_entry* entry = nullptr;
    int code = archive_read_next_header(reader.get(), &entry);
    if (code == ARCHIVE_EOF) return std::optional<std::string>{};
    // Warnings pass, since the entry is still usable; codes below ARCHIVE_WARN end the search.
    if (code < ARCHIVE_WARN) {
      return fail(AppError::custom(fmt::format("读取 tar 条目失败: {}", archive_error_text(reader.get()))));
    }
    // A link named ffmpeg carries no program bytes of its own, so the search goes on to a regular
    // file.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
    const char* path = archive_entry_pathname(entry);
    if (path == nullptr || last_component(path) != "ffmpeg") continue;
    std::string content;
    char block[8192];
    for (;;) {
      la_ssize_t got = archive_read_data(reader.get(), block, sizeof block);
      if (got == 0) break;
      // Stricter than for headers: any negative code fails, warnings included, so a doubtful read
      // never yields a partial program.
      if (got < 0) {
        return fail(AppError::custom(fmt::format("读取 tar 条目失败: {}", archive_error_text(reader.get()))));
      }
      content.append(block, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>{std::move(content)};
  }
}

Result<std::optional<std::string>> find_ffmpeg_in_zip(std::string_view archive_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the bytes with the caller: libzip neither copies nor frees them, so they must
  // stay valid until this function returns.
  zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(AppError::custom(fmt::format("解析 ffmpeg 压缩包失败: {}", text)));
  }
  zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (opened == nullptr) {
    std::string text = zip_error_strerror(&error);
    // Opening takes over the source only on success; after a failure it still has to be freed
    // here.
    zip_source_free(source);
    zip_error_fini(&error);
    return fail(AppError::custom(fmt::format("解析 ffmpeg 压缩包失败: {}", text)));
  }
  zip_error_fini(&error);
  // Discard closes without writing anything back, and releases the source too.
  std::unique_ptr<zip_t, void (*)(zip_t*)> archive_handle(opened, zip_discard);
  const zip_int64_t count = zip_get_num_entries(opened, 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    if (zip_stat_index(opened, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
      return fail(AppError::custom(fmt::format("读取压缩包条目失败: {}", zip_strerror(opened))));
    }
    std::string name = stat.name;
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(opened, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      // For entries made on Unix the upper 16 bits hold the file mode. A symlink has 0xA1FF, which
      // the next test skips, as its content is just the target path; a regular file with 0x81ED
      // keeps only 0x8000 under the mask and passes.
      const zip_uint32_t mode = attributes >> 16;
      if ((mode & 0xA000) == 0xA000) continue;
      if ((mode & 0170000) == 0040000) continue;
    }
    if (last_component(name) != "ffmpeg") continue;
    // Declared after archive_handle, so the entry is closed before the archive is discarded.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(opened, index, 0), zip_fclose);
    if (!file) return fail(AppError::custom(fmt::format("读取压缩包条目失败: {}", zip_strerror(opened))));
    std::string content;
    char block[8192];
    for (;;) {
      zip_int64_t got = zip_fread(file.get(), block, sizeof block);
      if (got == 0) break;
      if (got < 0) {
        return fail(AppError::custom(fmt::format("读取压缩包条目失败: {}", zip_file_strerror(file.get()))));
      }
      content.append(block, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>{std::move(content)};
  }
  return std::optional<std::string>{};
}

}  // namespace quarnelle
