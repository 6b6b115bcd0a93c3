#include "shared/json_text_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends the escape nlohmann's writer uses for '"', '\\' or a byte below 0x20.
void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  const char unicode[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
  out.append(unicode, sizeof unicode);
}

template <class Integer>
void append_integer(std::string& out, Integer number) {
  std::array<char, 24> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

}  // namespace

void JsonTextWriter::Object::key(std::string_view name) {
  // Member names are the program's own ASCII names: nothing to check or
  // escape; the separator, quotes and colon go in with one append.
  char buffer[64];
  if (name.size() + 4 > sizeof buffer) {
    if (!first_) out_.text_ += ',';
    first_ = false;
    out_.text_ += '"';
    out_.text_.append(name);
    out_.text_ += "\":";
    return;
  }
  char* at = buffer;
  if (!first_) *at++ = ',';
  first_ = false;
  *at++ = '"';
  at = std::copy(name.begin(), name.end(), at);
  *at++ = '"';
  *at++ = ':';
  out_.text_.append(buffer, static_cast<std::size_t>(at - buffer));
}

void JsonTextWriter::value(std::int64_t number) { append_integer(text_, number); }

void JsonTextWriter::value(std::uint64_t number) { append_integer(text_, number); }

void JsonTextWriter::value(double number) {
  // The library's own shortest form ("0.5", "1.0", "1e+20"), as its writer
  // makes it; null for NaN and infinity.
  if (!std::isfinite(number)) {
    text_ += "null";
    return;
  }
  std::array<char, 64> digits;
  char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
  text_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void JsonTextWriter::value(std::string_view text) { quoted(text); }

void JsonTextWriter::quoted(std::string_view text) {
  // One pass checks the UTF-8 and finds the bytes to escape.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  text_ += '"';
  std::size_t run = 0;  // start of the stretch not yet copied
  for (std::size_t at = 0; at < size;) {
    const unsigned char byte = bytes[at];
    if (byte >= 0x80) {
      const bool plain_three_bytes = byte >= 0xE1 && byte != 0xED && byte <= 0xEF && size - at >= 3 &&
                                     (bytes[at + 1] & 0xC0) == 0x80 && (bytes[at + 2] & 0xC0) == 0x80;
      const std::size_t length = plain_three_bytes ? 3 : utf8_multibyte_length(text.substr(at));
      if (length == 0) {
        failed_ = true;
        return;
      }
      at += length;
      continue;
    }
    if (byte >= 0x20 && byte != '"' && byte != '\\') {
      ++at;
      continue;
    }
    text_.append(text.data() + run, at - run);
    append_escape(text_, byte);
    run = ++at;
  }
  text_.append(text.data() + run, size - run);
  text_ += '"';
}

}  // namespace quarnelle
