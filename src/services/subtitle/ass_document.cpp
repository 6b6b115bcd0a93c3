/*
 * Holds the look of each subtitle style in one preset table and writes cues out as a complete ASS
 * script. The small accessors read single columns of that table, and the lookup by text compares
 * against its ids. The writer takes any AssStyle, puts it in the script as the only style and
 * refers each cue to it. It does no line breaking: lines must arrive already fitted to the
 * preset's line width.
 */
#include "services/subtitle/ass_document.h"

#include <fmt/format.h>

#include "shared/ascii.h"

namespace quarnelle {

namespace {

struct Preset {
  std::string_view id;
  std::string_view label;
  AssStyle style;
  std::uint32_t measure_size;
  double line_width;
};

// Rows stand in the order of the SubtitleStyle values, because the enum value is the index. Line
// width is the 1080 play width less both side margins and the outline on both sides: classic 1080
// - 220 - 2*5 = 850, box 1080 - 220 - 2*14 = 832. Changing a margin, outline or font size means
// changing the last two columns with it.
const Preset& preset(SubtitleStyle style) {
  static const Preset presets[] = {
      {"classic",
       "白字黑描边（推荐）",
       {"&H00FFFFFF", "&H00000000", "&H96000000", 80, 5, 2, 110, 110, 420, 1, 2},
       80,
       850},
      {"yellow", "黄字黑描边", {"&H0000E5FF", "&H00000000", "&H96000000", 80, 5, 2, 110, 110, 420, 1, 2}, 80, 850},
      {"box", "半透明黑底条", {"&H00FFFFFF", "&HFF000000", "&H60000000", 72, 14, 0, 110, 110, 420, 4, 2}, 72, 832},
      {"emphasis", "大字居中强调", {"&H00FFFFFF", "&H00000000", "&H96000000", 112, 7, 3, 110, 110, 0, 1, 5}, 112, 846},
  };
  return presets[static_cast<int>(style)];
}

std::string trimmed_lower(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  // Blank text becomes the empty string, which equals no preset id.
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return ascii_lower(text.substr(first, last - first + 1));
}

}  // namespace

std::string_view subtitle_style_id(SubtitleStyle style) { return preset(style).id; }
std::string_view subtitle_style_label(SubtitleStyle style) { return preset(style).label; }
AssStyle subtitle_ass_style(SubtitleStyle style) { return preset(style).style; }
std::uint32_t subtitle_measure_size(SubtitleStyle style) { return preset(style).measure_size; }
double subtitle_line_width(SubtitleStyle style) { return preset(style).line_width; }

std::optional<SubtitleStyle> find_subtitle_style(std::string_view text) {
  const std::string key = trimmed_lower(text);
  for (SubtitleStyle style : kSubtitleStyles) {
    if (subtitle_style_id(style) == key) return style;
  }
  return std::nullopt;
}

SubtitleStyle parse_subtitle_style(const std::optional<std::string>& text) {
  if (!text) return SubtitleStyle::Classic;
  return find_subtitle_style(*text).value_or(SubtitleStyle::Classic);
}

// Takes centiseconds: 372345 gives 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45, so
// "1:02:03.45".
std::string ass_timestamp(std::uint64_t cs) {
  return fmt::format("{}:{:02}:{:02}.{:02}", cs / 360000, (cs / 6000) % 60, (cs / 100) % 60, cs % 100);
}

std::string write_ass_document(const AssStyle& style, const std::vector<AssCue>& cues) {
  // The margins and font sizes of the presets are in PlayRes units, so the two must change
  // together. WrapStyle 2 turns automatic wrapping off, leaving \N as the line break.
  std::string doc =
      "[Script Info]\n"
      "; Quarnelle 成片字幕（自动生成）\n"
      "ScriptType: v4.00+\n"
      "PlayResX: 1080\n"
      "PlayResY: 1920\n"
      "WrapStyle: 2\n"
      "ScaledBorderAndShadow: yes\n"
      "\n"
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";
  // Values follow the order of the Format line above. Bold is -1, which is ASS for true, and the
  // name "QN" must equal the one in the Dialogue lines.
  doc += fmt::format("Style: {},{},{},{},&H000000FF,{},{},-1,0,0,0,100,100,0,0,{},{},{},{},{},{},{},1\n", "QN",
                     "Noto Sans CJK SC", style.font_size, style.primary_colour, style.outline_colour, style.back_colour,
                     style.border_style, style.outline, style.shadow, style.alignment, style.margin_l, style.margin_r,
                     style.margin_v);
  doc +=
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (const auto& cue : cues) {
    if (cue.start_cs >= cue.end_cs || cue.lines.empty()) continue;
    std::string text;
    for (std::size_t i = 0; i < cue.lines.size(); ++i) {
      if (i > 0) text += "\\N";
      text += cue.lines[i];
    }
    // Zero margins mean that the style's own apply. Text is the last field, so commas inside it do
    // not split the line.
    doc += fmt::format("Dialogue: 0,{},{},{},,0,0,0,,{}\n", ass_timestamp(cue.start_cs), ass_timestamp(cue.end_cs),
                       "QN", text);
  }
  return doc;
}

}  // namespace quarnelle
