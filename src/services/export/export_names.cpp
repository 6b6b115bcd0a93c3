/*
 * Makes free text usable as a single file or folder name and recognises generated cover pictures
 * by name. Cleaning runs in a fixed order: refused characters are replaced, the text is trimmed
 * and cut, its ends are tidied, and the fallback and device-name checks see the final text.
 */
#include "services/export/export_names.h"

#include <array>
#include <vector>

#include "services/export/scalar_walk.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kMaxNameChars = 40;

bool is_refused_name_char(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

bool is_reserved_device_name(std::string_view name) {
  // Without a dot, find gives npos and the whole name is the stem. "con .txt" gives "con " and
  // then "con", which is upper-cased and matches.
  std::string stem(trim_end_unicode_whitespace(name.substr(0, name.find('.'))));
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // Exactly four characters, so "COM10" and "COM0" pass as ordinary names.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string sanitize_windows_file_name(std::string_view name, std::string_view fallback) {
  std::string replaced;
  replaced.reserve(name.size());
  for_each_scalar(name, [&](std::string_view character, char32_t code_point) {
    if (is_refused_name_char(code_point)) {
      replaced.push_back('_');
    } else {
      replaced.append(character);
    }
  });
  // The cut can leave a dot or space at the end that was inside the text before, so the trailing
  // ones are stripped after it, not before.
  std::string text(take_scalar_values(trim_unicode_whitespace(replaced), kMaxNameChars));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  text = std::string(trim_start_unicode_whitespace(text));
  if (text.empty()) return std::string(fallback);
  if (is_reserved_device_name(text)) return "_" + text;
  return text;
}

std::string sanitize_title_or_untitled(std::string_view title) {
  return sanitize_windows_file_name(title, kUntitledWorkName);
}

bool is_cover_file_name(std::string_view file_name) {
  constexpr std::string_view kPrefix = "cover_";
  constexpr std::string_view kSuffix = ".png";
  // "cover_.png" is exactly 10 bytes and stops here, so the middle is never empty and the length
  // subtraction below cannot wrap around.
  if (file_name.size() <= kPrefix.size() + kSuffix.size()) return false;
  if (!file_name.starts_with(kPrefix) || !file_name.ends_with(kSuffix)) return false;
  const std::string_view middle = file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  for (char c : middle) {
    if (!(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace quarnelle
