#pragma once
// What a subtitle shows and how it is laid out: the cleaning that keeps only
// characters the carried font can draw, tokens measured with the font's
// advance widths, line breaking by the CJK rules (no line starts with closing
// punctuation, none ends with an opening one), pages of one or two lines, and
// the timing of pages inside a shot's window.
//
// Thread-safety: pure functions (they read the process-wide font metrics).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/subtitle/ass_document.h"
#include "services/subtitle/subtitle_font.h"

namespace quarnelle {

struct StoryboardShot;

struct TextToken {
  std::string text;
  double width = 0;
  bool is_space = false;  // exactly U+0020
};
using Tokens = std::vector<TextToken>;
using SubtitlePage = std::vector<std::string>;

// `a` trimmed when it is not empty, else `b` trimmed.
std::string first_non_blank(std::string_view a, std::string_view b);

// Emoji and their joiners, selectors and modifiers removed (a pictograph the
// font maps stays unless an emoji selector follows), spaces normalised;
// none when nothing visible remains.
std::optional<std::string> clean_display_text(std::string_view text, const FontMetrics* metrics);
// Blank runs become one space (none between two wide characters, none at the
// ends); control and zero-width characters go; "\", "{", "}" become their
// full-width forms so ASS reads them as text.
std::string normalize_display_spaces(std::string_view text);

Tokens tokenize_text(std::string_view text, const TextMeasurer& measurer);
Tokens split_wide_tokens(const Tokens& tokens, const TextMeasurer& measurer, double line_width);

struct JoinedText {
  double width = 0;
  std::string text;
};
// Leading and trailing spaces left out.
JoinedText join_tokens(const Tokens& tokens, std::size_t begin, std::size_t end);
inline JoinedText join_tokens(const Tokens& tokens) { return join_tokens(tokens, 0, tokens.size()); }

bool can_break_between(const TextToken& a, const TextToken& b);
bool is_break_point(const Tokens& tokens, std::size_t n, const TextToken& next);

// One or two lines (empty when nothing is visible), or none when the tokens
// do not fit two lines of `line_width`.
std::optional<std::vector<std::string>> wrap_two_lines(const Tokens& tokens, double line_width);
std::vector<Tokens> split_after_marks(const Tokens& tokens, std::u32string_view marks);
std::vector<Tokens> greedy_chunks(const Tokens& tokens, double line_width);
std::vector<std::string> greedy_lines(const Tokens& tokens, double line_width);

inline constexpr std::u32string_view kSentenceMarks = U"。！？!?；;…";
inline constexpr std::u32string_view kClauseMarks = U"，、：,:";

// The dialogue, else the narration, cleaned for the carried font.
std::optional<std::string> shot_subtitle_text(const StoryboardShot& shot, const FontMetrics* metrics = font_metrics());

std::vector<SubtitlePage> build_subtitle_pages(std::string_view text, SubtitleStyle style);

// Pages share the window [start_cs, end_cs): each first gets 80 cs, the rest
// goes by visible characters; boundaries snap to 30 fps frames.
std::vector<AssCue> time_subtitle_pages(const std::vector<SubtitlePage>& pages, std::uint64_t start_cs,
                                        std::uint64_t end_cs);

}  // namespace quarnelle
