#include "services/import_text/import_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/byte_words.h"
#include "shared/input_file.h"
#include "shared/os_error.h"
#include "shared/text_decoding.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

AppError refused(std::string message) { return AppError::invalid_input(std::move(message)); }

// The text after the last dot of the file name, lower-cased; empty when the
// name has no dot, only a leading one, or is not valid UTF-8.
std::string file_extension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (!is_valid_utf8(extension)) return {};
  return to_lower_unicode(extension);
}

double in_mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }

// Whether the text may hold a control character (U+0000–U+001F, U+007F–U+009F,
// except TAB, LF and CR): a byte below 0x20 other than those three, 0x7F, or
// the lead byte C2 of U+0080–U+00BF. Eight bytes are judged at a time, so
// that the common text without one is passed over quickly.
bool may_hold_control_char(std::string_view text) {
  auto suspect = [](unsigned char b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F || b == 0xC2;
  };
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where vector registers are at hand; the exact
  // test, so any hit answers.
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i allowed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    const __m128i other =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(allowed, below_space), other)) != 0) return true;
  }
#endif
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t word = load_word(text, at);
    if (!word_has_byte_below(word, 0x20) && !word_has_byte(word, 0x7F) && !word_has_byte(word, 0xC2)) continue;
    for (std::size_t i = at; i < at + 8; ++i) {
      if (suspect(static_cast<unsigned char>(text[i]))) return true;
    }
  }
  for (; at < text.size(); ++at) {
    if (suspect(static_cast<unsigned char>(text[at]))) return true;
  }
  return false;
}

// Characters and control characters (U+0000–U+001F, U+007F–U+009F, except
// TAB, LF and CR) of valid UTF-8 text.
bool has_too_many_control_chars(std::string_view text) {
  // Most texts hold none: then there is nothing to count.
  if (!may_hold_control_char(text)) return false;
  std::size_t total = 0;
  std::size_t controls = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    char32_t c = lead;
    std::size_t length = 1;
    if (lead >= 0x80) {
      length = utf8_multibyte_length(text.substr(i));
      if (length == 0) length = 1;
      if (length == 2) c = (char32_t{lead & 0x1Fu} << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      else c = 0x800;  // any character above U+07FF is no control character
    }
    ++total;
    const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
    if (control) ++controls;
    i += length;
  }
  return controls != 0 && controls * 50 > total;
}

}  // namespace

Result<ImportFileBytes> check_import_file(std::string_view path,
                                          std::span<const std::string_view> accepted_extensions) {
  if (path.find('\0') != std::string_view::npos) return fail(refused(fmt::format("文件不存在：{}", path)));
  const std::string path_text(path);
  struct stat info {};
  if (::stat(path_text.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return fail(refused(fmt::format("文件不存在：{}", path)));
    return fail(refused(fmt::format("无法读取文件：{}", describe_os_error(errno))));
  }
  if (S_ISDIR(info.st_mode)) return fail(refused("选中的是文件夹，请选择具体文件"));
  if (!S_ISREG(info.st_mode)) return fail(refused("选中的不是普通文件"));
  std::string extension = file_extension(path);
  bool accepted = false;
  for (std::string_view allowed : accepted_extensions) accepted = accepted || allowed == extension;
  if (!accepted) {
    return fail(
        refused(fmt::format("不支持的文件类型「.{}」（仅支持 {}）", extension, fmt::join(accepted_extensions, " / "))));
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxImportFileBytes) {
    return fail(refused(
        fmt::format("文件过大（{:.1f} MB，上限 {} MB）", in_mebibytes(size), kMaxImportFileBytes / 1024 / 1024)));
  }
  // The path may name another file a moment later (a FIFO, a larger file):
  // kind and size are checked again on the descriptor the bytes come from.
  auto input = InputFile::try_open(path_text, kMaxImportFileBytes);
  if (!input) {
    switch (input.error().kind) {
      case InputFileRefusal::Kind::Folder: return fail(refused("选中的是文件夹，请选择具体文件"));
      case InputFileRefusal::Kind::NotRegular: return fail(refused("选中的不是普通文件"));
      case InputFileRefusal::Kind::TooLarge:
        return fail(refused(fmt::format("文件过大（{:.1f} MB，上限 {} MB）", in_mebibytes(input.error().size),
                                        kMaxImportFileBytes / 1024 / 1024)));
      default: return fail(refused(fmt::format("读取文件失败：{}", input.error().to_error(path_text).text)));
    }
  }
  auto bytes = input->read_all();
  if (!bytes) return fail(refused(fmt::format("读取文件失败：{}", bytes.error().text)));
  // The file may have grown while it was read.
  if (bytes->size() > kMaxImportFileBytes) {
    return fail(refused(fmt::format("文件过大（{:.1f} MB，上限 {} MB）", in_mebibytes(bytes->size()),
                                    kMaxImportFileBytes / 1024 / 1024)));
  }
  return ImportFileBytes{std::move(*bytes), std::move(extension)};
}

Result<DecodedImportText> decode_import_text(std::string bytes) {
  struct Mark {
    std::string_view bytes;
    const char* name;
  };
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    if (!is_valid_utf8(std::string_view(bytes).substr(3))) return fail(refused("文件按 UTF-8 解码失败，可能已损坏"));
    bytes.erase(0, 3);
    return DecodedImportText{std::move(bytes), "UTF-8 (BOM)"};
  }
  for (const Mark& mark : {Mark{"\xFF\xFE", "UTF-16LE"}, Mark{"\xFE\xFF", "UTF-16BE"}}) {
    if (!bytes.starts_with(mark.bytes)) continue;
    auto text = decode_utf16_strict(std::string_view(bytes).substr(2), mark.name == std::string_view("UTF-16BE"));
    if (!text) return fail(refused(fmt::format("文件按 {} 解码失败，可能已损坏", mark.name)));
    return DecodedImportText{std::move(*text), mark.name};
  }
  if (bytes.find('\0') != std::string_view::npos) {
    return fail(refused("文件看起来是二进制文件（含 NUL 字节），不是文本"));
  }
  DecodedImportText decoded;
  if (is_valid_utf8(bytes)) {
    decoded = {std::move(bytes), "UTF-8"};
  } else {
    auto text = decode_gbk_strict(bytes);
    if (!text) return fail(refused("无法识别文件编码（既不是 UTF-8 也不是 GBK），可能不是文本文件"));
    decoded = {std::move(*text), "GBK"};
  }
  if (has_too_many_control_chars(decoded.text)) {
    return fail(refused("文件含大量控制字符，疑似二进制 / 乱码，不是文本"));
  }
  return decoded;
}

}  // namespace quarnelle::storyboard_import
