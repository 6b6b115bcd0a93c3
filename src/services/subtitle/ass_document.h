#pragma once
// ASS subtitle documents for ffmpeg's subtitles filter (libass), at a play
// resolution of 1080×1920, and the four subtitle style presets.
//
// Thread-safety: pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnelle {

enum class SubtitleStyle { Classic = 0, Yellow = 1, Box = 2, Emphasis = 3 };
inline constexpr SubtitleStyle kSubtitleStyles[] = {SubtitleStyle::Classic, SubtitleStyle::Yellow,
                                                    SubtitleStyle::Box, SubtitleStyle::Emphasis};

struct AssStyle {
  std::string primary_colour;
  std::string outline_colour;
  std::string back_colour;
  std::uint32_t font_size = 0;
  std::uint32_t outline = 0;
  std::uint32_t shadow = 0;
  std::uint32_t margin_l = 0;
  std::uint32_t margin_r = 0;
  std::uint32_t margin_v = 0;
  std::uint8_t border_style = 1;
  std::uint8_t alignment = 2;
};

struct AssCue {
  std::vector<std::string> lines;
  std::uint64_t start_cs = 0;
  std::uint64_t end_cs = 0;
  bool operator==(const AssCue&) const = default;
};

// "classic", "yellow", "box", "emphasis".
std::string_view subtitle_style_id(SubtitleStyle style);
std::string_view subtitle_style_label(SubtitleStyle style);
// Trimmed and lower-cased; none or no match gives classic.
SubtitleStyle parse_subtitle_style(const std::optional<std::string>& text);
// Exact id match after trimming and lower-casing.
std::optional<SubtitleStyle> find_subtitle_style(std::string_view text);

AssStyle subtitle_ass_style(SubtitleStyle style);
// Font size handed to the measurer, and the widest line in pixels.
std::uint32_t subtitle_measure_size(SubtitleStyle style);
double subtitle_line_width(SubtitleStyle style);

// "H:MM:SS.cc" with unpadded hours.
std::string ass_timestamp(std::uint64_t cs);
// The whole document; cues that are empty or do not run forwards are left out.
std::string write_ass_document(const AssStyle& style, const std::vector<AssCue>& cues);

}  // namespace quarnelle
