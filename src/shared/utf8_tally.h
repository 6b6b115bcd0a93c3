#pragma once
// Validity and character counts of UTF-8 text, sixteen bytes at a time: the
// word count and the validity check of whole novels.
//
// Every byte is judged by itself and the three before and two after it, so a
// block needs no state from the one before: a byte is a continuation byte
// exactly when one of the three before it opens a sequence that long, the
// bytes C0, C1 and F5..FF never occur, and E0, ED, F0 and F4 limit their
// second byte (no overlong forms, surrogates or values above U+10FFFF). These
// rules together are RFC 3629. In valid text every byte that is not a
// continuation byte starts one character.
//
// Thread-safety: pure functions.

#include <cstddef>
#include <string_view>

namespace quarnelle {

struct Utf8Tally {
  bool valid = true;
  // Meaningful only for valid text.
  std::size_t characters = 0;
  std::size_t white_space = 0;  // characters with the White_Space property
};

Utf8Tally tally_utf8(std::string_view text);

// The validity part of the tally alone.
bool is_valid_utf8_by_blocks(std::string_view text);

}  // namespace quarnelle
