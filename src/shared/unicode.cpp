#include "shared/unicode.h"

#include <cstdint>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "shared/utf8_tally.h"

namespace quarnelle {
namespace {

// One decoded character: its code point (negative for a broken sequence) and
// the byte offset just after it.
struct Decoded {
  UChar32 code_point;
  std::size_t next;
};

Decoded decode_at(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  return {c, static_cast<std::size_t>(i)};
}

// Unicode's White_Space property, written out: the set has been fixed since
// Unicode 6.3, and asking ICU for every character made counting and trimming
// long texts slow. A test checks it against ICU for every code point.
bool is_white(UChar32 c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c >= 0x3000) return c == 0x3000;  // all of CJK is decided here
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F;
}

// UTF-16 units of a decoded character; a broken sequence stands for U+FFFD.
std::size_t utf16_units(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

// A place in UTF-8 text: its byte offset and the UTF-16 units before it.
struct Utf16Walk {
  std::size_t units = 0;
  std::size_t byte = 0;
};

// Walks the text character by character from its start while `go_on(place)`
// holds; answers where it stopped (the end of the text at the latest).
template <class GoOn>
Utf16Walk walk_utf16(std::string_view text, GoOn go_on) {
  Utf16Walk at;
  while (at.byte < text.size() && go_on(at)) {
    const Decoded d = decode_at(text, at.byte);
    at.units += utf16_units(d.code_point);
    at.byte = d.next;
  }
  return at;
}

}  // namespace

bool is_unicode_whitespace(char32_t code_point) {
  return code_point <= 0x10FFFF && is_white(static_cast<UChar32>(code_point));
}

std::string_view trim_start_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_white(d.code_point)) break;
    begin = d.next;
  }
  return text.substr(begin);
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  // Walk back from the end so that long texts are not decoded whole.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto end = static_cast<std::int32_t>(text.size());
  while (end > 0) {
    std::int32_t at = end;
    UChar32 c = 0;
    U8_PREV(bytes, 0, at, c);
    if (!is_white(c)) break;
    end = at;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  return trim_end_unicode_whitespace(trim_start_unicode_whitespace(text));
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string_view take_scalar_values(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) at = decode_at(text, at).next;
  return text.substr(0, at);
}

bool is_blank(std::string_view text) { return trim_start_unicode_whitespace(text).empty(); }

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = decode_at(text, at).next) ++count;
  return count;
}

std::size_t count_words(std::string_view text) {
  // Valid text (all decoded text, so all novels) is counted by blocks; only
  // broken text is walked character by character.
  const Utf8Tally tally = tally_utf8(text);
  if (tally.valid) return tally.characters - tally.white_space;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t count = 0;
  for (std::int32_t at = 0; at < length;) {
    const std::uint8_t lead = bytes[at];
    UChar32 c = lead;
    if (lead < 0x80) {
      ++at;  // ASCII
    } else if (lead >= 0xE1 && lead <= 0xEC && at + 2 < length && (bytes[at + 1] & 0xC0) == 0x80 &&
               (bytes[at + 2] & 0xC0) == 0x80) {
      // A well-formed three-byte character (this lead range has no overlong
      // or surrogate forms): all of common CJK.
      c = ((lead & 0x0F) << 12) | ((bytes[at + 1] & 0x3F) << 6) | (bytes[at + 2] & 0x3F);
      at += 3;
    } else {
      U8_NEXT(bytes, at, length, c);
    }
    if (!is_white(c)) ++count;
  }
  return count;
}

std::size_t utf8_multibyte_length(std::string_view text) {
  auto in = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < text.size() && static_cast<unsigned char>(text[i]) >= low && static_cast<unsigned char>(text[i]) <= high;
  };
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
  if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

bool is_valid_utf8(std::string_view text) { return is_valid_utf8_by_blocks(text); }

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_at(text, at);
    out += d.code_point < 0 ? U'\uFFFD' : static_cast<char32_t>(d.code_point);
    at = d.next;
  }
  return out;
}

std::string from_code_points(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Valid stretches are copied whole; only broken sequences are replaced.
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Decoded d = decode_at(text, at);
    if (d.code_point < 0) {
      out.append(text.substr(run_start, at - run_start));
      out += "\xEF\xBF\xBD";
      run_start = d.next;
    }
    at = d.next;
  }
  out.append(text.substr(run_start));
  return out;
}

std::size_t utf16_length(std::string_view text) {
  return walk_utf16(text, [](const Utf16Walk&) { return true; }).units;
}

std::optional<std::size_t> utf16_offset_of_byte(std::string_view text, std::size_t byte_offset) {
  const Utf16Walk end = walk_utf16(text, [&](const Utf16Walk& at) { return at.byte < byte_offset; });
  if (end.byte != byte_offset) return std::nullopt;
  return end.units;
}

std::optional<std::size_t> byte_offset_of_utf16(std::string_view text, std::size_t utf16_offset) {
  const Utf16Walk end = walk_utf16(text, [&](const Utf16Walk& at) { return at.units < utf16_offset; });
  if (end.units != utf16_offset) return std::nullopt;
  return end.byte;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

void append_lower_case(std::string& out, char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
  if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
    append_utf8(out, code_point);
    return;
  }
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
  if (U_FAILURE(status)) {
    append_utf8(out, code_point);
    return;
  }
  for (int32_t k = 0; k < length;) {
    UChar32 mapped;
    U16_NEXT(lowered, k, length, mapped);
    append_utf8(out, static_cast<char32_t>(mapped));
  }
}

std::string to_lower_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    append_lower_case(out, c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace quarnelle
