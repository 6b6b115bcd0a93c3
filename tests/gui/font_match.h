#pragma once
// What fontconfig picks for a CSS font stack: the checks behind "the page's
// text is drawn with a font that has its characters".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle::gui_test {

// The families of a computed CSS `font-family` value, in order, quotes
// removed: "\"Noto Sans CJK SC\", sans-serif" → {"Noto Sans CJK SC", "sans-serif"}.
std::vector<std::string> css_font_families(std::string_view font_family);

struct FontChoice {
  std::string family;          // of the font fontconfig chose
  std::u32string missing;      // characters of the text the font lacks
};

// fontconfig's best match for `families` in language `lang` ("zh-cn") at CSS
// weight `css_weight`, and which characters of the UTF-8 `text` it lacks.
// nullopt when fontconfig matches nothing at all.
std::optional<FontChoice> match_font(const std::vector<std::string>& families, const std::string& lang,
                                     int css_weight, std::string_view text);

}  // namespace quarnelle::gui_test
