#include "services/media/shot_speech_text.h"

#include "shared/unicode.h"

namespace quarnelle {

std::string shot_speech_text(std::string_view first, std::string_view second) {
  std::string out;
  for (std::string_view part : {trim_unicode_whitespace(first), trim_unicode_whitespace(second)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

}  // namespace quarnelle
