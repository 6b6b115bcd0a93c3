/*
 * Builds the converted name in one pass, carrying a pending-capital flag from each underscore to
 * the next character.
 */
#include "shared/text_case.h"

namespace quarnelle {

std::string camel_case(std::string_view snake_case) {
  std::string out;
  out.reserve(snake_case.size());
  bool upper_next = false;
  for (char c : snake_case) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    out += upper_next && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // Any copied character clears the flag, even a digit: "a_1b" gives "a1b".
    upper_next = false;
  }
  return out;
}

}  // namespace quarnelle
