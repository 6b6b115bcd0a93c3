#include "font_match.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace quarnelle::gui_test {
namespace {

// Code points of UTF-8 text; the test's own strings, so no repair is needed.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::vector<std::string> css_font_families(std::string_view font_family) {
  std::vector<std::string> families;
  std::string current;
  char quote = 0;
  for (char c : font_family) {
    if (quote) {
      if (c == quote) quote = 0;
      else current.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      families.push_back(trim(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!trim(current).empty()) families.push_back(trim(current));
  return families;
}

std::optional<FontChoice> match_font(const std::vector<std::string>& families, const std::string& lang,
                                     int css_weight, std::string_view text) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  for (const auto& family : families) {
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(css_weight));
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> font(FcFontMatch(nullptr, pattern.get(), &result),
                                                               FcPatternDestroy);
  if (!font) return std::nullopt;
  FontChoice choice;
  FcChar8* family = nullptr;
  if (FcPatternGetString(font.get(), FC_FAMILY, 0, &family) == FcResultMatch) {
    choice.family = reinterpret_cast<const char*>(family);
  }
  FcCharSet* characters = nullptr;
  const bool has_charset = FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &characters) == FcResultMatch;
  for (char32_t c : code_points(text)) {
    if (!has_charset || !FcCharSetHasChar(characters, c)) choice.missing.push_back(c);
  }
  return choice;
}

}  // namespace quarnelle::gui_test
