#include "shared/plain_json_cursor.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/byte_words.h"
#include "shared/json_member_index.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

// True when one of the eight bytes may be a quote, a backslash or below
// 0x20 (the classic "has zero byte" tests; a false alarm only costs the slow
// path). `high_bytes` adds every byte from 0x80 up, for text whose UTF-8 is
// still to be checked.
bool needs_attention(std::uint64_t word, bool high_bytes) {
  return word_has_byte_below(word, 0x20) || word_has_byte(word, '"') || word_has_byte(word, '\\') ||
         (high_bytes && (word & kByteHighs) != 0);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at `at`, or -1.
int hex4(const char* at, const char* end) {
  if (end - at < 4) return -1;
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(at[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Checks the escape after a backslash at `at` (the backslash passed) and moves
// past it; with `out`, appends what it stands for.
bool pass_escape(const char*& at, const char* end, std::string* out) {
  if (at == end) return false;
  const char c = *at++;
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return false;
  }
  if (plain != 0) {
    if (out) *out += plain;
    return true;
  }
  const int first = hex4(at, end);
  if (first < 0) return false;
  at += 4;
  auto code_point = static_cast<std::uint32_t>(first);
  if (first >= 0xD800 && first <= 0xDBFF) {
    if (end - at < 2 || at[0] != '\\' || at[1] != 'u') return false;
    const int second = hex4(at + 2, end);
    if (second < 0xDC00 || second > 0xDFFF) return false;
    at += 6;
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
  } else if (first >= 0xDC00 && first <= 0xDFFF) {
    return false;
  }
  if (out) append_utf8(*out, static_cast<char32_t>(code_point));
  return true;
}

// Appends the decoded form of string content already checked by the cursor.
void append_unescaped(std::string_view content, std::string& out) {
  const char* at = content.data();
  const char* end = at + content.size();
  while (at != end) {
    const void* backslash = std::memchr(at, '\\', static_cast<std::size_t>(end - at));
    if (!backslash) {
      out.append(at, end);
      return;
    }
    const char* stop = static_cast<const char*>(backslash);
    out.append(at, stop);
    at = stop + 1;
    pass_escape(at, end, &out);
  }
}

// An integer that fits 64 bits; false when it does not (it is then a double).
bool integer_value(std::string_view token, Json& out) {
  const bool negative = token.front() == '-';
  std::uint64_t magnitude = 0;
  for (char c : token.substr(negative ? 1 : 0)) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) {
    out = magnitude;
    return true;
  }
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (magnitude > limit) return false;
  out = magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  return true;
}

// strtod of the token with the locale's decimal point, as nlohmann reads it; a
// value that overflows to infinity makes the text unreadable.
bool double_value(std::string_view token, Json& out) {
  std::string text(token);
  const char point = *std::localeconv()->decimal_point;
  if (point != '.')
    for (auto& c : text)
      if (c == '.') c = point;
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return false;
  out = value;
  return true;
}

bool number_value(std::string_view token, bool integral, Json& out) {
  return (integral && integer_value(token, out)) || double_value(token, out);
}

// Whether number_value would read the token, without building the value: an
// integer of up to 18 digits always fits 64 bits.
bool number_is_readable(std::string_view token, bool integral) {
  if (integral && token.size() - (token.front() == '-' ? 1 : 0) <= 18) return true;
  Json value;
  return number_value(token, integral, value);
}

}  // namespace

std::string JsonSpan::text() const {
  std::string out;
  if (kind != JsonKind::String || bytes.size() < 2) return out;
  const std::string_view content = bytes.substr(1, bytes.size() - 2);
  if (escaped) append_unescaped(content, out);
  else out.assign(content);
  return out;
}

std::optional<std::uint64_t> JsonSpan::non_negative_integer() const {
  if (kind != JsonKind::Number) return std::nullopt;
  if (bytes.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  Json value;
  if (!integer_value(bytes, value)) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  const auto signed_value = value.get<std::int64_t>();
  if (signed_value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(signed_value);
}

nlohmann::ordered_json JsonSpan::tree() const {
  // The bytes were read by a cursor with the same rules, so they parse.
  nlohmann::ordered_json value;
  PlainJsonCursor json(bytes);
  if (!json.read_document([&] { return json.read_tree(value); })) return nullptr;
  return value;
}

bool PlainJsonCursor::read_tree(nlohmann::ordered_json& out) {
  using Json = nlohmann::ordered_json;
  const auto kind = peek();
  if (!kind) return false;
  switch (*kind) {
    case JsonKind::Object: {
      out = Json::object();
      auto& members = *out.get_ptr<Json::object_t*>();
      members.reserve(8);  // room for a typical object without regrowing
      JsonMemberIndex index;
      return read_object([&](std::string_view key) {
        // A repeated key keeps its first place and takes the last value.
        return read_tree(*index.member_for(members, key).first);
      });
    }
    case JsonKind::Array: {
      out = Json::array();
      auto& items = *out.get_ptr<Json::array_t*>();
      return read_array([&](std::size_t) { return read_tree(items.emplace_back()); });
    }
    case JsonKind::String: {
      std::string text;
      if (!read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case JsonKind::Number: return read_number(out);
    case JsonKind::Boolean:
    case JsonKind::Null: return read_literal(out);
  }
  return false;
}

PlainJsonCursor::PlainJsonCursor(std::string_view text, Utf8 utf8, std::size_t max_depth)
    : at_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), check_utf8_(utf8 == Utf8::Check) {}

bool PlainJsonCursor::open_document() {
  // A byte order mark may open the text, and only there.
  if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
    if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB || static_cast<unsigned char>(at_[2]) != 0xBF)
      return false;
    at_ += 3;
  }
  return true;
}

bool PlainJsonCursor::close_document() {
  skip_whitespace();
  // A NUL byte reads as the end of the input.
  return at_ == end_ || *at_ == '\0';
}

bool PlainJsonCursor::enter(char open) {
  skip_whitespace();
  if (at_ == end_ || *at_ != open || depth_ >= max_depth_) return false;
  ++at_;
  ++depth_;
  return true;
}

bool PlainJsonCursor::leave_if_empty(char close) {
  skip_whitespace();
  if (at_ == end_ || *at_ != close) return false;
  ++at_;
  --depth_;
  return true;
}

PlainJsonCursor::Next PlainJsonCursor::after_element(char close) {
  skip_whitespace();
  if (at_ == end_) return Next::Failed;
  if (*at_ == ',') {
    ++at_;
    return Next::More;
  }
  if (*at_ != close) return Next::Failed;
  ++at_;
  --depth_;
  return Next::Closed;
}

bool PlainJsonCursor::read_key(std::string_view& key, std::string& escaped_key) {
  skip_whitespace();
  if (at_ == end_ || *at_ != '"') return false;
  const char* content = nullptr;
  bool escaped = false;
  if (!pass_string(content, escaped)) return false;
  const std::string_view raw(content, static_cast<std::size_t>(at_ - 1 - content));
  if (escaped) {
    escaped_key.clear();
    append_unescaped(raw, escaped_key);
    key = escaped_key;
  } else {
    key = raw;
  }
  skip_whitespace();
  if (at_ == end_ || *at_ != ':') return false;
  ++at_;
  return true;
}

bool PlainJsonCursor::pass_string(const char*& content_begin, bool& escaped) {
  ++at_;  // the opening quote
  content_begin = at_;
  escaped = false;
  while (true) {
    skip_plain_string_bytes();
    if (at_ == end_) return false;  // no closing quote
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c == '\\') {
      escaped = true;
      ++at_;
      if (!pass_escape(at_, end_, nullptr)) return false;
      continue;
    }
    if (c < 0x20) return false;
    if (c < 0x80 || !check_utf8_) {
      ++at_;
      continue;
    }
    const std::size_t length = utf8_multibyte_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
    if (length == 0) return false;
    at_ += length;
  }
}

void PlainJsonCursor::skip_plain_string_bytes() {
#if defined(__SSE2__)
  // Sixteen bytes at a time: stop at the first quote, backslash, control
  // character or (when UTF-8 is still to be checked) byte from 0x80 up.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  while (end_ - at_ >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_));
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(bytes, below_space), below_space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special)) |
                          (check_utf8_ ? static_cast<unsigned>(_mm_movemask_epi8(bytes)) : 0u);
    if (mask != 0) {
      at_ += __builtin_ctz(mask);
      return;
    }
    at_ += 16;
  }
#endif
  while (end_ - at_ >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at_, 8);
    if (needs_attention(word, check_utf8_)) return;
    at_ += 8;
  }
}

bool PlainJsonCursor::pass_number(std::string_view& token, bool& integral) {
  const char* start = at_;
  if (*at_ == '-') ++at_;
  if (at_ == end_ || !is_digit(*at_)) return false;
  if (*at_ == '0') {
    ++at_;
  } else {
    while (at_ != end_ && is_digit(*at_)) ++at_;
  }
  integral = true;
  if (at_ != end_ && *at_ == '.') {
    ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    integral = false;
  }
  if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
    ++at_;
    if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    integral = false;
  }
  token = std::string_view(start, static_cast<std::size_t>(at_ - start));
  return true;
}

bool PlainJsonCursor::pass_word(std::string_view word) {
  if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

bool PlainJsonCursor::skip() {
  const auto kind = peek();
  if (!kind) return false;
  switch (*kind) {
    case JsonKind::Object: return read_object([this](std::string_view) { return skip(); });
    case JsonKind::Array: return read_array([this](std::size_t) { return skip(); });
    case JsonKind::String: {
      const char* content = nullptr;
      bool escaped = false;
      return pass_string(content, escaped);
    }
    case JsonKind::Number: {
      std::string_view token;
      bool integral = false;
      return pass_number(token, integral) && number_is_readable(token, integral);
    }
    case JsonKind::Boolean:
    case JsonKind::Null: return pass_word(*at_ == 't' ? "true" : *at_ == 'f' ? "false" : "null");
  }
  return false;
}

bool PlainJsonCursor::capture(JsonSpan& out) {
  const auto kind = peek();
  if (!kind) return false;
  const char* begin = at_;
  bool escaped = false;
  if (*kind == JsonKind::String) {
    const char* content = nullptr;
    if (!pass_string(content, escaped)) return false;
  } else if (!skip()) {
    return false;
  }
  out = JsonSpan{*kind, std::string_view(begin, static_cast<std::size_t>(at_ - begin)), escaped};
  return true;
}

bool PlainJsonCursor::read_string(std::string& out) {
  if (peek() != JsonKind::String) return false;
  const char* content = nullptr;
  bool escaped = false;
  if (!pass_string(content, escaped)) return false;
  const std::string_view raw(content, static_cast<std::size_t>(at_ - 1 - content));
  if (escaped) append_unescaped(raw, out);
  else out.append(raw);
  return true;
}

bool PlainJsonCursor::read_string_or_none(std::optional<std::string>& out) {
  out.reset();
  if (peek() != JsonKind::String) return skip();
  return read_string(out.emplace());
}

bool PlainJsonCursor::read_number(Json& out) {
  if (peek() != JsonKind::Number) return false;
  std::string_view token;
  bool integral = false;
  return pass_number(token, integral) && number_value(token, integral, out);
}

bool PlainJsonCursor::read_literal(Json& out) {
  const auto kind = peek();
  if (kind == JsonKind::Null) {
    out = nullptr;
    return pass_word("null");
  }
  if (kind != JsonKind::Boolean) return false;
  const bool value = *at_ == 't';
  out = value;
  return pass_word(value ? "true" : "false");
}

}  // namespace quarnelle
