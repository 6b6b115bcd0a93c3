#include "shared/json_text_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/byte_words.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// True when one of the eight bytes of `word` is non-ASCII, a control
// character, '"' or '\\': the bytes a text cannot be copied over as they are.
constexpr bool needs_attention(std::uint64_t word) {
  return (word & kByteHighs) != 0 || word_has_byte_below(word, 0x20) || word_has_byte(word, '"') ||
         word_has_byte(word, '\\');
}

// The end of the stretch from `at` that is copied as it stands: valid UTF-8
// with nothing to escape. Answers `size` at the end of the text, the place of
// a byte to escape, or npos when the UTF-8 is broken.
std::size_t plain_stretch_end(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  while (at < size) {
    if (size - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if (!needs_attention(word)) {
        at += 8;
        continue;
      }
    }
    const unsigned char byte = bytes[at];
    if (byte >= 0x80) {
      // The three-byte forms that hold all of CJK are checked in place.
      const bool plain_three_bytes = byte >= 0xE1 && byte != 0xED && byte <= 0xEF && size - at >= 3 &&
                                     (bytes[at + 1] & 0xC0) == 0x80 && (bytes[at + 2] & 0xC0) == 0x80;
      const std::size_t length = plain_three_bytes ? 3 : utf8_multibyte_length(text.substr(at));
      if (length == 0) return std::string_view::npos;
      at += length;
      continue;
    }
    if (byte < 0x20 || byte == '"' || byte == '\\') return at;
    ++at;
  }
  return size;
}

}  // namespace

void JsonTextWriter::grow(std::size_t most) {
  text_.resize(std::max({used_ + most, 2 * text_.size(), std::size_t{256}}));
}

// Appends the escape nlohmann's writer uses for '"', '\\' or a byte below 0x20.
void JsonTextWriter::append_escape(unsigned char byte) {
  switch (byte) {
    case '"': return append("\\\"");
    case '\\': return append("\\\\");
    case '\b': return append("\\b");
    case '\t': return append("\\t");
    case '\n': return append("\\n");
    case '\f': return append("\\f");
    case '\r': return append("\\r");
    default: break;
  }
  const char unicode[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
  append(std::string_view(unicode, sizeof unicode));
}

void JsonTextWriter::value(std::int64_t number) {
  write_at_end(24, [&](char* at) { return std::to_chars(at, at + 24, number).ptr; });
}

void JsonTextWriter::value(std::uint64_t number) {
  write_at_end(24, [&](char* at) { return std::to_chars(at, at + 24, number).ptr; });
}

void JsonTextWriter::value(double number) {
  // The library's own shortest form ("0.5", "1.0", "1e+20"), as its writer
  // makes it; null for NaN and infinity.
  if (!std::isfinite(number)) {
    append("null");
    return;
  }
  write_at_end(64, [&](char* at) { return nlohmann::detail::to_chars(at, at + 64, number); });
}

void JsonTextWriter::value(std::string_view text) { quoted(text); }

void JsonTextWriter::quoted(std::string_view text) {
  std::size_t end = plain_stretch_end(text, 0);
  if (end == std::string_view::npos) {
    failed_ = true;
    return;
  }
  if (end == text.size()) {
    // Most texts have nothing to escape: quotes and bytes in one write.
    write_at_end(text.size() + 2, [&](char* at) {
      *at++ = '"';
      at = std::copy(text.begin(), text.end(), at);
      *at++ = '"';
      return at;
    });
    return;
  }
  put('"');
  std::size_t run = 0;  // start of the stretch not yet copied
  while (end < text.size()) {
    append(text.substr(run, end - run));
    append_escape(static_cast<unsigned char>(text[end]));
    run = end + 1;
    end = plain_stretch_end(text, run);
    if (end == std::string_view::npos) {
      failed_ = true;
      return;
    }
  }
  append(text.substr(run));
  put('"');
}

}  // namespace quarnelle
