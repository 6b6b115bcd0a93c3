// The three title styles of a cover and how a title is laid out in one.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "services/subtitle/subtitle_font.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace cover_detail {

const CoverPreset& preset(CoverStyle style) {
  static const CoverPreset presets[] = {
      {"top", "顶部大标题（白字描边）", {"&H00FFFFFF", "&H00000000", "&H96000000", 124, 8, 3, 90, 90, 300, 1, 8}, 124, 884},
      {"center", "居中大字（黄字描边）", {"&H0000E5FF", "&H00000000", "&H96000000", 150, 12, 4, 90, 90, 0, 1, 5}, 150, 876},
      {"bottom_bar", "底部标题条（半透明底）", {"&H00FFFFFF", "&HFF000000", "&H40000000", 104, 24, 0, 90, 90, 450, 4, 2}, 104, 852},
  };
  return presets[static_cast<int>(style)];
}

}  // namespace cover_detail

using cover_detail::CoverPreset;
using cover_detail::kCoverStyles;
using cover_detail::preset;

std::string_view cover_style_id(CoverStyle style) { return preset(style).id; }
AssStyle cover_ass_style(CoverStyle style) { return preset(style).style; }

CoverStyle parse_cover_style(std::string_view text) {
  std::string key(trim_unicode_whitespace(text));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (CoverStyle style : kCoverStyles) {
    if (preset(style).id == key) return style;
  }
  return CoverStyle::Top;
}

Result<std::vector<std::string>> layout_cover_title(std::string_view title, CoverStyle style) {
  if (count_scalar_values(title) > 200) return fail(AppError::invalid_input("标题太长（超过 200 字），请缩短"));
  auto cleaned = clean_display_text(title, font_metrics());
  if (!cleaned) return std::vector<std::string>{};
  const CoverPreset& look = preset(style);
  const TextMeasurer measurer = make_text_measurer(look.measure_size);
  const double width = look.line_width;
  const Tokens tokens = split_wide_tokens(tokenize_text(*cleaned, measurer), measurer, width);
  if (auto lines = wrap_two_lines(tokens, width)) return *lines;
  std::optional<std::vector<std::string>> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!can_break_between(tokens[i - 1], tokens[i])) continue;
    JoinedText left = join_tokens(tokens, 0, i);
    if (left.text.empty() || left.width > width) continue;
    Tokens rest(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
    auto lines = wrap_two_lines(rest, width);
    if (!lines || lines->empty()) continue;
    double score = left.width;
    for (const auto& line : *lines) score = std::max(score, text_width(measurer, line));
    if (score < best_score) {
      best_score = score;
      std::vector<std::string> candidate{left.text};
      candidate.insert(candidate.end(), lines->begin(), lines->end());
      best = std::move(candidate);
    }
  }
  if (best) return *best;
  const std::size_t greedy = greedy_lines(tokens, width).size();
  const std::size_t per_line = std::max<std::size_t>(1, static_cast<std::size_t>(width / char_width(measurer, U'中')));
  return fail(AppError::invalid_input(
      fmt::format("标题太长：按「{}」排需要约 {} 行，封面最多 {} 行（每行约 {} 字），请缩短标题或换个样式", look.label,
                  greedy < 5 ? 4 : greedy, 3, per_line)));
}

}  // namespace quarnelle
