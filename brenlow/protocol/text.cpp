#include "brenlow/protocol/text.h"

#include <cctype>

namespace brenlow {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of a valid UTF-8 sequence starting at `pos`, or 0 when invalid.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  std::size_t length;
  char32_t min;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; min = 0x10000; }
  else return 0;
  if (pos + length > text.size()) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (WHATWG rule:
// the lead byte plus the continuation bytes that could still have been valid).
std::size_t invalid_prefix_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) needed = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return 1;
  }
  std::size_t length = 1;
  for (std::size_t i = 0; i < needed && pos + length < text.size(); ++i) {
    unsigned char next = byte(pos + length);
    if (next < lower || next > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return length;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  std::size_t length = valid_sequence_length(text, pos);
  if (length == 0) {
    pos += invalid_prefix_length(text, pos);
    return 0xFFFD;
  }
  auto lead = static_cast<unsigned char>(text[pos]);
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  pos += length;
  return value;
}

std::string_view trim_unicode_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_unicode(std::string_view text) {
  text = trim_unicode_start(text);
  // Walk forward, remembering where the last non-space character ended.
  std::size_t pos = 0, end = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0, pos = 0;
  while (pos < text.size()) {
    next_code_point(text, pos);
    ++count;
  }
  return count;
}

std::string_view take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII are the common case; copy them in one go.
    std::size_t run = pos;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(pos, run - pos));
    pos = run;
    if (pos >= bytes.size()) break;
    std::size_t length = valid_sequence_length(bytes, pos);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      pos += invalid_prefix_length(bytes, pos);
    } else {
      out.append(bytes.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace brenlow
