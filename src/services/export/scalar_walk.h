#pragma once
// Walking UTF-8 text one character (Unicode scalar value) at a time. A broken
// byte sequence counts as one character of its own, U+FFFD, and is handed on
// with its bytes unchanged.
//
// Thread-safety: pure.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace quarnelle {

// Calls `visit(bytes of the character, code point)` for every character.
template <class Visit>
void for_each_scalar(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const char32_t code_point = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)), code_point);
  }
}

}  // namespace quarnelle
