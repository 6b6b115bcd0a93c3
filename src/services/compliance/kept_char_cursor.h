#pragma once
// Reads the normalised characters of a text one at a time, from any place:
// the characters for_each_kept_char keeps, in the same order, without making
// a copy of the text. Internal to the compliance module.
//
// A place is the byte offset of an input character (at a character boundary,
// as the left-to-right reading of the text finds them) and the number of that
// character's kept characters already passed (a character may give up to
// three). Places compare in text order through `place_key`.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/text_rules/normalize_walk.h"

namespace quarnelle::compliance::detail {

// Orders places: (byte offset, kept-character number) as one number.
inline std::uint64_t place_key(std::size_t offset, std::size_t sub) {
  return (static_cast<std::uint64_t>(offset) << 2) | sub;
}

class KeptCharCursor {
 public:
  // At the `sub`-th kept character of the input character at byte `offset`,
  // which counts as `chars_passed` characters after the place the caller
  // counts from.
  // The character there is read when the first kept character is asked for.
  KeptCharCursor(std::string_view text, std::size_t offset, std::size_t sub = 0, std::size_t chars_passed = 0)
      : text_(text), next_offset_(offset), char_offset_(offset), sub_(sub), chars_passed_(chars_passed) {}

  // The next kept character; false at the end of the text.
  bool next(char32_t& c) {
    if (!started_) {
      started_ = true;
      if (next_offset_ >= text_.size()) return false;
      const std::size_t sub = sub_;
      read_character();
      sub_ = sub;
    }
    while (sub_ >= count_) {
      if (next_offset_ >= text_.size()) return false;
      read_character();
      ++chars_passed_;
    }
    c = mapped_[sub_++];
    return true;
  }

  // The place of the kept character read last.
  std::uint64_t last_place() const { return place_key(char_offset_, sub_ - 1); }
  // How many input characters lie between the place counted from and the
  // character of the kept character read last.
  std::size_t chars_passed() const { return chars_passed_; }

 private:
  void read_character() {
    char_offset_ = next_offset_;
    count_ = map_match_char(next_utf8_char(text_, next_offset_), mapped_);
    sub_ = 0;
  }

  std::string_view text_;
  std::size_t next_offset_;  // the input character after the current one
  std::size_t char_offset_;  // the current input character
  char32_t mapped_[3] = {};
  std::size_t count_ = 0;  // kept characters of the current input character
  std::size_t sub_ = 0;    // of them, already read
  std::size_t chars_passed_;
  bool started_ = false;
};

}  // namespace quarnelle::compliance::detail
