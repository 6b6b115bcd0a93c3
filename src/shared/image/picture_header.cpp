/*
 * Finds a picture's pixel size by reading a few header fields. The signature test in
 * read_picture_dimensions picks one parser per format, and each parser leans on that test and
 * checks only what follows. File callers pass it a bounded prefix, while the animation test seeks
 * from chunk header to chunk header. The check for a decodable file goes further: it runs the real
 * decoder on formats that can be sniffed.
 */
#include "shared/image/picture_header.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "shared/atomic_file.h"
#include "shared/image/picture_codec.h"
#include "shared/image/picture_format.h"
#include "shared/input_file.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kHeaderReadBytes = 512 * 1024;
constexpr std::uint64_t kDecodeReadLimit = std::uint64_t{256} << 20;
constexpr int kMaxPngChunks = 256;

// The cast keeps a byte such as 0xFF at 255 where char is signed, instead of sign-extending it.
// Nothing here checks the index, so callers test the size first.
std::uint32_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// The bytes 01 90 read as 0x0190, 400, here; le16 would read them as 0x9001, 36865.
std::uint32_t be16(std::string_view b, std::size_t at) { return byte_at(b, at) << 8 | byte_at(b, at + 1); }
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) { return byte_at(b, at) | byte_at(b, at + 1) << 8; }
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | byte_at(b, at + 2) << 16; }
std::uint32_t le32(std::string_view b, std::size_t at) { return le24(b, at) | byte_at(b, at + 3) << 24; }

std::optional<PictureDimensions> non_zero(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureDimensions{width, height};
}

std::optional<PictureDimensions> png_dimensions(std::string_view b) {
  // 24 bytes hold the 8-byte signature, the chunk's length and type at 8 and 12, then width and
  // height at 16 and 20.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return non_zero(be32(b, 16), be32(b, 20));
}

bool is_jpeg_frame_marker(std::uint32_t marker) {
  // C4, C8 and CC lie in the frame range but mark Huffman tables, a reserved extension and
  // arithmetic conditioning, so they carry no size.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureDimensions> jpeg_dimensions(std::string_view b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (byte_at(b, at) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte_at(b, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length field
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
    const std::uint32_t length = be16(b, at + 2);
    // The length counts its own two bytes, so less than 2 is impossible.
    if (length < 2) return std::nullopt;
    if (is_jpeg_frame_marker(marker)) {
      // After marker and length come one precision byte, the height at 5 and the width at 7, so
      // the last byte read is at + 8.
      if (at + 9 > b.size()) return std::nullopt;
      return non_zero(be16(b, at + 7), be16(b, at + 5));
    }
    // A segment at offset 2 with length 16 leads to 2 + 2 + 16 = 20.
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureDimensions> webp_dimensions(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    if (byte_at(b, 23) != 0x9D || byte_at(b, 24) != 0x01 || byte_at(b, 25) != 0x2A) return std::nullopt;
    // Only the low 14 bits are the size; the top two are a scaling hint.
    return non_zero(le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF);
  }
  if (chunk == "VP8L") {
    if (byte_at(b, 20) != 0x2F) return std::nullopt;
    // Each side is stored less one in 14 bits: 0x31C18F holds 399 and 199, giving 400 × 200.
    const std::uint32_t bits = le32(b, 21);
    return non_zero((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8X") return non_zero(le24(b, 24) + 1, le24(b, 27) + 1);
  return std::nullopt;
}

std::optional<PictureDimensions> gif_dimensions(std::string_view b) {
  if (b.size() < 10) return std::nullopt;
  return non_zero(le16(b, 6), le16(b, 8));
}

std::optional<PictureDimensions> bmp_dimensions(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint32_t header_size = le32(b, 14);
  if (header_size == 12) return non_zero(le16(b, 18), le16(b, 20));
  if (header_size < 40) return std::nullopt;
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // Widened first, because the magnitude of -2147483648 does not fit in 32 signed bits.
  const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(height));
  return non_zero(le32(b, 18), static_cast<std::uint32_t>(magnitude));
}

// Files are read through a descriptor checked to be a regular file: a FIFO
// given as a picture is refused without waiting for a writer.
std::optional<std::string> read_prefix(const fs::path& file, std::size_t limit) {
  auto input = InputFile::open(file, kNoFileSizeCap);
  if (!input) return std::nullopt;
  auto bytes = input->read_head(limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::optional<PictureDimensions> read_picture_dimensions(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return png_dimensions(bytes);
  if (bytes.starts_with("\xFF\xD8\xFF")) return jpeg_dimensions(bytes);
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return webp_dimensions(bytes);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return gif_dimensions(bytes);
  if (bytes.starts_with("BM")) return bmp_dimensions(bytes);
  return std::nullopt;
}

std::optional<PictureDimensions> read_picture_file_dimensions(const fs::path& file) {
  auto bytes = read_prefix(file, kHeaderReadBytes);
  if (!bytes) return std::nullopt;
  return read_picture_dimensions(*bytes);
}

bool is_animated_png_file(const fs::path& file) {
  auto input = InputFile::open(file, kNoFileSizeCap);
  if (!input) return false;
  const auto read_exactly = [&](std::uint64_t at, char* into, std::size_t count) {
    auto got = input->read_at(at, into, count);
    // A short read counts as failure, so a truncated file ends the walk as not animated.
    return got && *got == count;
  };
  std::array<char, 8> signature{};
  if (!read_exactly(0, signature.data(), signature.size())) return false;
  if (std::string_view(signature.data(), signature.size()) != kPngSignature) return false;
  // An IHDR chunk with 13 data bytes moves this from 8 to 8 + 8 + 13 + 4 = 33. 64 bits keep a
  // length near 4 GiB from wrapping it.
  std::uint64_t offset = signature.size();
  for (int chunk = 0; chunk < kMaxPngChunks; ++chunk) {
    std::array<char, 8> header{};
    if (!read_exactly(offset, header.data(), header.size())) return false;
    const std::string_view view(header.data(), header.size());
    const std::string_view type = view.substr(4, 4);
    if (type == "acTL") return true;
    if (type == "IDAT" || type == "IEND") return false;
    // Skip the data and the 4-byte CRC.
    offset += header.size() + std::uint64_t{be32(view, 0)} + 4;
  }
  return false;
}

bool picture_file_decodes(const fs::path& file) {
  auto bytes = read_file_bytes(file, kDecodeReadLimit);
  if (!bytes) return false;
  if (auto format = sniff_picture_format(*bytes)) {
    return decode_picture(*bytes, *format, kDefaultPictureDecodeLimit).has_value();
  }
  return read_picture_dimensions(*bytes).has_value();  // GIF and BMP: a readable header
}

}  // namespace quarnelle
