#pragma once
// The carried subtitle font (Noto Sans CJK SC Bold, GB2312 subset): its
// installation into the data directory's `fonts` folder, and the advance
// widths that subtitle and title line breaking measure text with.
//
// Installation checks both files (font and OFL.txt) against their SHA-256
// every time and rewrites a file that is missing or differs, through a
// temporary file ("<name>.tmp") and a rename. There is no fallback to a system
// font.
//
// Thread-safety: font_metrics is built once (std::call_once) and read-only
// afterwards. install_subtitle_font takes no lock; concurrent writers of the
// same temporary file are caught by the digest test after the rename.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "shared/app_error.h"

namespace quarnelle {

inline constexpr std::string_view kSubtitleFontFamily = "Noto Sans CJK SC";
inline constexpr std::string_view kSubtitleFontFileName = "NotoSansCJKsc-Bold-GB2312.otf";

struct FontInstall {
  std::filesystem::path font_path;
  // The font file (not the licence) was written during this call.
  bool rewritten = false;
};

std::filesystem::path subtitle_fonts_dir(const std::filesystem::path& data_dir);
std::filesystem::path subtitle_font_path(const std::filesystem::path& data_dir);

// Font first, then the licence; a failure on the font leaves the licence
// untouched. Io errors for folder, write, removal and rename failures; Custom
// "写出后校验不一致：{path}" when the written file does not match.
Result<FontInstall> install_subtitle_font(const std::filesystem::path& data_dir);

// Whether the file reads whole and its SHA-256 (lower-case hex) equals
// `expected_hex` exactly; unreadable files answer false.
bool file_digest_matches(const std::filesystem::path& path, std::string_view expected_hex);
Status write_verified(const std::filesystem::path& path, std::string_view bytes, std::string_view expected_hex);

struct FontMetrics {
  std::unordered_map<std::uint32_t, std::uint16_t> advances;
  std::uint16_t units_per_em = 0;
  std::uint16_t win_ascent = 0;
  std::uint16_t win_descent = 0;
};

// Parsed from the carried font on first use; null when it cannot be parsed.
const FontMetrics* font_metrics();
// The parser itself, for any OpenType bytes.
std::optional<FontMetrics> parse_font_metrics(std::string_view font);

struct TextMeasurer {
  double em_px = 0;
  double units_per_em = 1000;
  const FontMetrics* metrics = nullptr;
};

TextMeasurer make_text_measurer(std::uint32_t font_px, const FontMetrics* metrics = font_metrics());
double char_width(const TextMeasurer& measurer, char32_t code_point);
double text_width(const TextMeasurer& measurer, std::string_view text);
bool is_wide_char(char32_t code_point);

}  // namespace quarnelle
