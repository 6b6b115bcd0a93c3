#include "services/subtitle/subtitle_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>

#include "services/storyboard/storyboard_records.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

constexpr std::u32string_view kNoLineStart = U"，。、；：！？）」』》〉】〕〗］｝”’…—～·・％‰,.;:!?)]}%";
constexpr std::u32string_view kNoLineEnd = U"（「『《〈【〔〖［｛“‘([{¥￥$＄#＃";

bool in_set(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

char32_t first_char(const std::string& text) {
  auto points = to_code_points(text);
  return points.empty() ? U' ' : points.front();
}
char32_t last_char(const std::string& text) {
  auto points = to_code_points(text);
  return points.empty() ? U' ' : points.back();
}

bool always_dropped(char32_t c) {
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xE0001 ||
         (c >= 0xE0020 && c <= 0xE007F) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

bool is_control_or_zero_width(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x200B || c == 0x200C || c == 0x2060 || c == 0xFEFF;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_wide_digit(char32_t c) { return c >= 0xFF10 && c <= 0xFF19; }
bool is_any_digit(char32_t c) { return is_ascii_digit(c) || is_wide_digit(c); }

bool is_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_ascii_digit(c) || is_wide_digit(c) ||
         in_set(U"#%&'+-./@_", c);
}

bool has_visible_text(const Tokens& tokens, std::size_t begin, std::size_t end) {
  return !join_tokens(tokens, begin, end).text.empty();
}

Tokens slice(const Tokens& tokens, std::size_t begin, std::size_t end) {
  return Tokens(tokens.begin() + static_cast<std::ptrdiff_t>(begin), tokens.begin() + static_cast<std::ptrdiff_t>(end));
}

Tokens concat(Tokens a, const Tokens& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

std::string first_non_blank(std::string_view a, std::string_view b) {
  std::string_view first = trim_unicode_whitespace(a);
  if (!first.empty()) return std::string(first);
  return std::string(trim_unicode_whitespace(b));
}

std::string normalize_display_spaces(std::string_view text) {
  std::u32string out;
  bool pending = false;
  for (char32_t c : to_code_points(text)) {
    if (is_unicode_whitespace(c)) {
      pending = true;
      continue;
    }
    if (is_control_or_zero_width(c)) continue;
    if (c == U'\\') c = 0xFF3C;
    if (c == U'{') c = 0xFF5B;
    if (c == U'}') c = 0xFF5D;
    if (pending && !out.empty() && !(is_wide_char(out.back()) && is_wide_char(c))) out += U' ';
    pending = false;
    out += c;
  }
  return from_code_points(out);
}

std::optional<std::string> clean_display_text(std::string_view text, const FontMetrics* metrics) {
  const std::u32string points = to_code_points(text);
  std::u32string kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    const char32_t next = i + 1 < points.size() ? points[i + 1] : 0;
    if (always_dropped(c)) continue;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC)) {
      if (next == 0xFE0F || metrics == nullptr || !metrics->advances.contains(c)) continue;
    }
    kept += c;
  }
  std::string normalized = normalize_display_spaces(from_code_points(kept));
  std::string_view trimmed = trim_unicode_whitespace(normalized);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Tokens tokenize_text(std::string_view text, const TextMeasurer& measurer) {
  const std::u32string points = to_code_points(text);
  Tokens tokens;
  std::u32string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string utf8 = from_code_points(word);
    tokens.push_back({utf8, text_width(measurer, utf8), false});
    word.clear();
  };
  for (std::size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (is_word_char(c)) {
      word += c;
      continue;
    }
    const bool after_digit = !word.empty() && is_any_digit(word.back());
    if ((c == U',' || c == U'，') && after_digit) {
      const bool three = i + 3 < points.size();  // positions i+1..i+3 exist
      if (three && is_any_digit(points[i + 1]) && is_any_digit(points[i + 2]) && is_any_digit(points[i + 3]) &&
          (i + 4 >= points.size() || !is_any_digit(points[i + 4]))) {
        word += c;
        continue;
      }
    }
    if (c == 0xFF0E && after_digit && i + 1 < points.size() && is_any_digit(points[i + 1])) {
      word += c;
      continue;
    }
    flush();
    std::string one;
    append_utf8(one, c);
    tokens.push_back({one, char_width(measurer, c), c == U' '});
  }
  flush();
  return tokens;
}

Tokens split_wide_tokens(const Tokens& tokens, const TextMeasurer& measurer, double line_width) {
  Tokens out;
  for (const auto& token : tokens) {
    auto points = to_code_points(token.text);
    if (token.is_space || token.width <= line_width || points.size() <= 1) {
      out.push_back(token);
      continue;
    }
    for (char32_t c : points) {
      std::string one;
      append_utf8(one, c);
      out.push_back({one, char_width(measurer, c), false});
    }
  }
  return out;
}

JoinedText join_tokens(const Tokens& tokens, std::size_t begin, std::size_t end) {
  while (begin < end && tokens[begin].is_space) ++begin;
  while (end > begin && tokens[end - 1].is_space) --end;
  JoinedText joined;
  for (std::size_t i = begin; i < end; ++i) {
    joined.width += tokens[i].width;
    joined.text += tokens[i].text;
  }
  return joined;
}

bool can_break_between(const TextToken& a, const TextToken& b) {
  if (a.is_space || b.is_space) return true;
  if (in_set(kNoLineStart, first_char(b.text))) return false;
  if (in_set(kNoLineEnd, last_char(a.text))) return false;
  return true;
}

bool is_break_point(const Tokens& tokens, std::size_t n, const TextToken& next) {
  const TextToken& right = n < tokens.size() ? tokens[n] : next;
  return can_break_between(tokens[n - 1], right) && has_visible_text(tokens, 0, n);
}

std::optional<std::vector<std::string>> wrap_two_lines(const Tokens& tokens, double line_width) {
  JoinedText all = join_tokens(tokens);
  if (all.text.empty()) return std::vector<std::string>{};
  if (all.width <= line_width) return std::vector<std::string>{all.text};
  std::optional<std::vector<std::string>> best;
  double best_score = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (!can_break_between(tokens[i - 1], tokens[i])) continue;
    JoinedText left = join_tokens(tokens, 0, i);
    JoinedText right = join_tokens(tokens, i, tokens.size());
    if (left.text.empty() || right.text.empty() || left.width > line_width || right.width > line_width) continue;
    double score = std::max(left.width, right.width);
    const char32_t mark = last_char(tokens[i - 1].text);
    if (in_set(kClauseMarks, mark) || in_set(kSentenceMarks, mark)) score -= 0.08 * line_width;
    if (score < best_score) {
      best_score = score;
      best = std::vector<std::string>{left.text, right.text};
    }
  }
  return best;
}

std::vector<Tokens> split_after_marks(const Tokens& tokens, std::u32string_view marks) {
  std::vector<Tokens> groups;
  Tokens current;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    current.push_back(tokens[i]);
    if (tokens[i].is_space || !in_set(marks, last_char(tokens[i].text))) continue;
    while (i + 1 < tokens.size() && !tokens[i + 1].is_space && in_set(kNoLineStart, first_char(tokens[i + 1].text))) {
      current.push_back(tokens[++i]);
    }
    groups.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

std::vector<Tokens> greedy_chunks(const Tokens& tokens, double line_width) {
  std::vector<Tokens> finished;
  Tokens current;
  auto only_spaces = [&] {
    return std::all_of(current.begin(), current.end(), [](const TextToken& t) { return t.is_space; });
  };
  for (const auto& token : tokens) {
    if (only_spaces() && token.is_space) continue;
    if (current.empty() || join_tokens(current).width + token.width <= line_width || token.is_space) {
      current.push_back(token);
      continue;
    }
    std::size_t n = 0;
    for (std::size_t k = current.size(); k >= 1; --k) {
      if (is_break_point(current, k, token)) {
        n = k;
        break;
      }
    }
    if (n == 0) {
      if (in_set(kNoLineStart, first_char(token.text))) {
        current.push_back(token);
        continue;
      }
      n = current.size();
    }
    finished.push_back(slice(current, 0, n));
    std::size_t rest = n;
    while (rest < current.size() && current[rest].is_space) ++rest;
    current = slice(current, rest, current.size());
    current.push_back(token);
  }
  finished.push_back(current);
  std::erase_if(finished, [](const Tokens& chunk) { return join_tokens(chunk).text.empty(); });
  return finished;
}

std::vector<std::string> greedy_lines(const Tokens& tokens, double line_width) {
  std::vector<std::string> lines;
  for (const auto& chunk : greedy_chunks(tokens, line_width)) {
    std::string text = join_tokens(chunk).text;
    if (!text.empty()) lines.push_back(std::move(text));
  }
  return lines;
}

std::optional<std::string> shot_subtitle_text(const StoryboardShot& shot, const FontMetrics* metrics) {
  return clean_display_text(first_non_blank(shot.dialogue, shot.narration), metrics);
}

std::vector<SubtitlePage> build_subtitle_pages(std::string_view text, SubtitleStyle style) {
  const TextMeasurer measurer = make_text_measurer(subtitle_measure_size(style));
  const double width = subtitle_line_width(style);
  const Tokens tokens = split_wide_tokens(tokenize_text(text, measurer), measurer, width);
  if (auto lines = wrap_two_lines(tokens, width)) {
    if (lines->empty()) return {};
    return {*lines};
  }
  std::vector<Tokens> segments;
  for (const auto& sentence : split_after_marks(tokens, kSentenceMarks)) {
    if (wrap_two_lines(sentence, width)) {
      segments.push_back(sentence);
      continue;
    }
    for (const auto& clause : split_after_marks(sentence, kClauseMarks)) {
      if (wrap_two_lines(clause, width)) {
        segments.push_back(clause);
        continue;
      }
      auto chunks = greedy_chunks(clause, width);
      for (std::size_t i = 0; i < chunks.size(); i += 2) {
        segments.push_back(i + 1 < chunks.size() ? concat(chunks[i], chunks[i + 1]) : chunks[i]);
      }
    }
  }
  std::vector<SubtitlePage> pages;
  auto emit = [&](const Tokens& list) {
    auto lines = wrap_two_lines(list, width);
    std::vector<std::string> page = lines ? *lines : greedy_lines(list, width);
    if (!page.empty()) pages.push_back(std::move(page));
  };
  Tokens current;
  for (const auto& segment : segments) {
    if (current.empty()) {
      current = segment;
    } else if (Tokens merged = concat(current, segment); wrap_two_lines(merged, width)) {
      current = std::move(merged);
    } else {
      emit(current);
      current = segment;
    }
  }
  if (!current.empty()) emit(current);
  return pages;
}

std::vector<AssCue> time_subtitle_pages(const std::vector<SubtitlePage>& pages, std::uint64_t start,
                                        std::uint64_t end) {
  using u128 = unsigned __int128;
  const std::size_t n = pages.size();
  if (n == 0) return {};
  std::vector<std::uint64_t> weights;
  std::uint64_t total = 0;
  for (const auto& page : pages) {
    std::uint64_t weight = 0;
    for (const auto& line : page) {
      for (char32_t c : to_code_points(line)) weight += c != U' ';
    }
    weights.push_back(std::max<std::uint64_t>(weight, 1));
    total += weights.back();
  }
  const std::uint64_t span = end >= start ? end - start : 0;
  std::vector<AssCue> cues;
  std::uint64_t previous_end = start;
  std::uint64_t cumulative = 0;
  for (std::size_t k = 0; k < n; ++k) {
    cumulative += weights[k];
    std::uint64_t page_end = end;
    if (k + 1 < n) {
      u128 raw;
      if (span < 80 * static_cast<u128>(n)) {
        raw = start + static_cast<u128>(span) * (k + 1) / n;
      } else {
        raw = start + static_cast<u128>(80) * (k + 1) + static_cast<u128>(cumulative) * (span - 80 * n) / total;
      }
      u128 tripled = raw * 3;
      const u128 max64 = std::numeric_limits<std::uint64_t>::max();
      if (tripled > max64) tripled = max64;
      const u128 frames = tripled / 10 + (tripled % 10 != 0);
      if (frames == 0) {
        page_end = 0;
      } else {
        u128 cs = (200 * frames - 4) / 60;
        page_end = static_cast<std::uint64_t>(std::min<u128>(end, cs));
      }
    }
    AssCue cue{pages[k], previous_end, std::max(previous_end, page_end)};
    previous_end = cue.end_cs;
    if (cue.start_cs < cue.end_cs) cues.push_back(std::move(cue));
  }
  return cues;
}

}  // namespace quarnelle
