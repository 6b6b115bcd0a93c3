#include "brenlow/protocol/text.h"

#include <cctype>

namespace quarnelle::brenlow {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace quarnelle::brenlow
