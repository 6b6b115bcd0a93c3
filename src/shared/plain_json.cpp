#include "shared/plain_json.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "shared/unicode.h"

namespace quarnelle {
namespace {

using Json = nlohmann::ordered_json;

// True when one of the eight bytes is a quote, a backslash, below 0x20 or
// 0x80 and above (the classic "has zero byte" tests on the word).
bool needs_attention(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::uint64_t below_space = (word - ones * 0x20) & ~word & highs;
  return (below_space | has_zero(word ^ (ones * '"')) | has_zero(word ^ (ones * '\\')) | (word & highs)) != 0;
}

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive-descent reader over [at, end). Every member returns false on
// the first error; the value built so far is then dropped by the caller.
class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth)
      : at_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  bool read_document(Json& out) {
    // A byte order mark may open the text, and only there.
    if (at_ != end_ && static_cast<unsigned char>(*at_) == 0xEF) {
      if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB || static_cast<unsigned char>(at_[2]) != 0xBF)
        return false;
      at_ += 3;
    }
    if (!read_value(out, 0)) return false;
    skip_whitespace();
    // A NUL byte reads as the end of the input.
    return at_ == end_ || *at_ == '\0';
  }

 private:
  void skip_whitespace() {
    while (at_ != end_ && is_json_whitespace(*at_)) ++at_;
  }

  bool read_value(Json& out, std::size_t depth) {
    skip_whitespace();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': return read_literal("true", out, Json(true));
      case 'f': return read_literal("false", out, Json(false));
      case 'n': return read_literal("null", out, Json(nullptr));
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': return read_number(out);
      default: return false;
    }
  }

  bool read_literal(std::string_view word, Json& out, Json value) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    out = std::move(value);
    return true;
  }

  bool read_object(Json& out, std::size_t depth) {
    if (depth > max_depth_) return false;
    ++at_;  // '{'
    out = Json::object();
    auto& members = *out.get_ptr<Json::object_t*>();
    members.reserve(8);  // room for a typical object without regrowing
    skip_whitespace();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    std::string key;
    while (true) {
      skip_whitespace();
      if (at_ == end_ || *at_ != '"') return false;
      key.clear();
      if (!read_string(key)) return false;
      skip_whitespace();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      // A repeated key keeps its first place and takes the last value.
      auto existing = members.find(key);
      if (existing == members.end()) {
        Json& slot = members.emplace_back(std::move(key), nullptr).second;
        if (!read_value(slot, depth)) return false;
      } else {
        Json value;
        if (!read_value(value, depth)) return false;
        existing->second = std::move(value);
      }
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != '}') return false;
      ++at_;
      return true;
    }
  }

  bool read_array(Json& out, std::size_t depth) {
    if (depth > max_depth_) return false;
    ++at_;  // '['
    out = Json::array();
    auto& items = *out.get_ptr<Json::array_t*>();
    skip_whitespace();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    while (true) {
      items.emplace_back();
      if (!read_value(items.back(), depth)) return false;
      skip_whitespace();
      if (at_ == end_) return false;
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != ']') return false;
      ++at_;
      return true;
    }
  }

  // Four hex digits after "\u"; -1 when they are not there.
  int read_hex4() {
    if (end_ - at_ < 4) return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_value(at_[i]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    at_ += 4;
    return value;
  }

  // Reads the escape after a backslash (already consumed) into `out`.
  bool read_escape(std::string& out) {
    if (at_ == end_) return false;
    char c = *at_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int first = read_hex4();
    if (first < 0) return false;
    std::uint32_t code_point = static_cast<std::uint32_t>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
      at_ += 2;
      int second = read_hex4();
      if (second < 0xDC00 || second > 0xDFFF) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (static_cast<std::uint32_t>(second) - 0xDC00);
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
      return false;
    }
    append_utf8(out, static_cast<char32_t>(code_point));
    return true;
  }

  // At the opening quote; appends the decoded text to `out`.
  bool read_string(std::string& out) {
    ++at_;
    const char* run = at_;  // start of the stretch not yet copied
    while (at_ != end_) {
      // Eight plain ASCII bytes (no quote, backslash or control character)
      // at a time.
      if (end_ - at_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at_, 8);
        if (!needs_attention(word)) {
          at_ += 8;
          continue;
        }
      }
      auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        out.append(run, at_);
        ++at_;
        return true;
      }
      if (c == '\\') {
        out.append(run, at_);
        ++at_;
        if (!read_escape(out)) return false;
        run = at_;
        continue;
      }
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++at_;
        continue;
      }
      std::size_t length = utf8_multibyte_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
      if (length == 0) return false;
      at_ += length;
    }
    return false;  // no closing quote
  }

  bool read_number(Json& out) {
    const char* start = at_;
    bool negative = *at_ == '-';
    if (negative) ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    bool fractional = false;
    if (at_ != end_ && *at_ == '.') {
      ++at_;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
      fractional = true;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !is_digit(*at_)) return false;
      while (at_ != end_ && is_digit(*at_)) ++at_;
      fractional = true;
    }
    std::string_view token(start, static_cast<std::size_t>(at_ - start));
    if (!fractional && read_integer(token, negative, out)) return true;
    return read_double(token, out);
  }

  // An integer that fits 64 bits; false when it does not (it is then a double).
  static bool read_integer(std::string_view token, bool negative, Json& out) {
    std::uint64_t magnitude = 0;
    for (char c : token.substr(negative ? 1 : 0)) {
      auto digit = static_cast<std::uint64_t>(c - '0');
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

  // strtod of the token with the locale's decimal point, as nlohmann reads it.
  static bool read_double(std::string_view token, Json& out) {
    std::string text(token);
    const char point = *std::localeconv()->decimal_point;
    if (point != '.')
      for (auto& c : text)
        if (c == '.') c = point;
    double value = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
  std::size_t max_depth_;
};

}  // namespace

std::optional<nlohmann::ordered_json> parse_plain_json(std::string_view text, std::size_t max_depth) {
  Json value;
  Reader reader(text, max_depth);
  if (!reader.read_document(value)) return std::nullopt;
  return value;
}

}  // namespace quarnelle
