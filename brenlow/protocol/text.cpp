#include "brenlow/protocol/text.h"

#include <cctype>
#include <cstdint>

#include <unicode/utf8.h>

namespace quarnelle::brenlow {

std::string_view take_chars(std::string_view text, std::size_t n) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  for (std::size_t i = 0; i < n && at < length; ++i) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
  }
  return text.substr(0, static_cast<std::size_t>(at));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace quarnelle::brenlow
