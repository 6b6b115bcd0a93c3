#pragma once
// The bytes of a package manifest handed to nlohmann's SAX parser one at a
// time, pulled block by block, with the line and column of each.

#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

#include "services/project_package/manifest_reader.h"
#include "shared/app_error.h"
#include "shared/strict_json.h"

namespace quarnelle::manifest_detail {

// Pulls blocks and hands nlohmann's lexer one byte at a time, keeping the line
// and column of the last byte handed out. A NUL byte ends the input (the lexer
// would take it for the end anyway) and is reported.
//
// The lexer keeps every byte since its last string or number for its error
// texts, and a number's bytes twice, so the stream keeps what it hands out
// small where the input need not be held: of a run of blanks outside strings
// only the first is handed out (the others are counted for the position), and
// a bare token (a number) longer than kMaxBareToken ends the input and is
// reported, as no number written by a JSON writer comes near that length.
// A string (or key) longer than kMaxStringToken bytes as written is stopped
// before its next byte by throwing StringTooLong: ending the input there
// would let the lexer build its error text with the whole token, twice, at
// five to six times the token's size. The bound (about eleven million
// Chinese characters) is far above any text an author writes into one
// chapter, and keeps what a broken token of any length costs to a few times
// the bound: about 100 MB when it is cut, about 220 MB when it breaks just
// below it.
struct StringTooLong {
  JsonPosition at;
};

class ByteStream {
 public:
  static constexpr std::size_t kMaxBareToken = 4096;
  static constexpr std::size_t kMaxStringToken = std::size_t{32} << 20;

  static constexpr std::size_t kBlockSize = 64 * 1024;

  explicit ByteStream(const ManifestBlockReader& read_block) : read_block_(read_block), buffer_(kBlockSize) {}

  bool at_end() {
    for (;;) {
      if (at_ >= filled_) {
        if (done_) return true;
        refill();
        continue;
      }
      const char next = buffer_[at_];
      if (in_blank_run_ && is_blank(next)) {
        step(position_, next);
        ++at_;
        continue;
      }
      if (!in_string_ && is_bare(next) && bare_run_ >= kMaxBareToken) {
        too_long_at_ = position_;
        at_ = filled_;
        done_ = true;
        return true;
      }
      if (in_string_ && string_run_ >= kMaxStringToken && (escaped_ || next != '"')) throw StringTooLong{position_};
      return false;
    }
  }
  char peek() const { return buffer_[at_]; }
  void advance() {
    previous_ = position_;
    const char c = buffer_[at_++];
    last_char_ = c;
    step(position_, c);
    if (in_string_) {
      ++string_run_;
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_string_ = false;
    } else if (c == '"') {
      in_string_ = true;
      string_run_ = 0;
    }
    in_blank_run_ = !in_string_ && is_blank(c);
    bare_run_ = !in_string_ && is_bare(c) ? bare_run_ + 1 : 0;
  }
  JsonPosition position() const { return position_; }
  // Where a number ended: the lexer reads one character past it.
  JsonPosition number_end() const {
    return (last_char_ >= '0' && last_char_ <= '9') ? position_ : previous_;
  }
  const std::optional<AppError>& read_error() const { return read_error_; }
  std::optional<JsonPosition> nul_at() const { return nul_at_; }
  // Where a bare token went past kMaxBareToken bytes: its last byte handed out.
  std::optional<JsonPosition> too_long_at() const { return too_long_at_; }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  // A byte of a number or literal: anything but blanks, structure and quotes.
  static bool is_bare(char c) {
    return !is_blank(c) && c != '{' && c != '}' && c != '[' && c != ']' && c != ',' && c != ':' && c != '"';
  }
  static void step(JsonPosition& at, char c) {
    if (c == '\n') {
      ++at.line;
      at.column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++at.column;
    }
  }

  void refill() {
    at_ = filled_ = 0;
    auto got = read_block_(buffer_.data(), buffer_.size());
    if (!got) {
      read_error_ = std::move(got.error());
      done_ = true;
      return;
    }
    filled_ = *got;
    if (filled_ == 0) {
      done_ = true;
      return;
    }
    if (const void* nul = std::memchr(buffer_.data(), '\0', filled_)) {
      filled_ = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data());
      JsonPosition at = position_;
      for (std::size_t i = 0; i < filled_; ++i) step(at, buffer_[i]);
      ++at.column;
      nul_at_ = at;
      done_ = true;
    }
  }

  const ManifestBlockReader& read_block_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  bool done_ = false;
  JsonPosition position_{1, 0};
  JsonPosition previous_{1, 0};
  char last_char_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_blank_run_ = false;
  std::size_t bare_run_ = 0;
  std::size_t string_run_ = 0;
  std::optional<AppError> read_error_;
  std::optional<JsonPosition> nul_at_;
  std::optional<JsonPosition> too_long_at_;
};

class StreamIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  StreamIterator() = default;
  explicit StreamIterator(ByteStream* stream) : stream_(stream) {}
  char operator*() const { return stream_->peek(); }
  StreamIterator& operator++() {
    stream_->advance();
    return *this;
  }
  StreamIterator operator++(int) {
    StreamIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const StreamIterator& other) const { return ended() == other.ended(); }

 private:
  bool ended() const { return stream_ == nullptr || stream_->at_end(); }
  ByteStream* stream_ = nullptr;
};


}  // namespace quarnelle::manifest_detail
