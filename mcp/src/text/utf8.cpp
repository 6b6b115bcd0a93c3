#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace quarnelle::mcp {
namespace {

// Decodes one code point at `pos`; nullopt (and one byte consumed) when the
// bytes there are not well-formed UTF-8.
std::optional<char32_t> next_code_point(std::string_view bytes, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + length > bytes.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += length;
  return code;
}

bool is_white_space(char32_t c) {
  static constexpr std::array<char32_t, 12> kSingles{0x20,   0x85,   0xA0,   0x1680, 0x2028, 0x2029,
                                                     0x202F, 0x205F, 0x3000, 0x09,   0x0A,   0x0B};
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
         std::find(kSingles.begin(), kSingles.end(), c) != kSingles.end();
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!next_code_point(bytes, pos)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (next_code_point(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

bool is_unicode_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto code = next_code_point(text, pos);
    if (!code || !is_white_space(*code)) return false;
  }
  return true;
}

}  // namespace quarnelle::mcp
