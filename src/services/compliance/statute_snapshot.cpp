/*
 * Splits the snapshot text into numbered articles and finds citations of them in other texts.
 * Splitting drops everything up to the marker line, then walks the body line by line, switching
 * from statute to guide at the guide's title. The same numeral parser serves headings and
 * citations, so both yield numbers that find_article can compare. Nothing is reported as an error:
 * a text without the marker gives an empty snapshot, and an unreadable numeral is passed over.
 */
#include "services/compliance/statute_snapshot.h"

#include <limits>

#include "shared/unicode.h"
#include "services/text_rules/text_chars.h"

namespace quarnelle::compliance {

namespace {

constexpr std::string_view k_body_marker = "==== 正文开始";
constexpr std::string_view k_guide_title = "《广告绝对化用语执法指南》";

// Gives 1 to 9, and 0 for any other character, 十 included; callers use 0 as "not a digit".
int numeral_digit(char32_t c) {
  constexpr std::u32string_view digits = U"一二三四五六七八九";
  const std::size_t at = digits.find(c);
  return at == std::u32string_view::npos ? 0 : static_cast<int>(at) + 1;
}

bool is_numeral_char(char32_t c) { return c == U'十' || numeral_digit(c) != 0; }

// The number of an article heading: "第<numeral>条…" for the statute,
// "<numeral>、…" for the guide.
std::optional<std::uint32_t> heading_number(std::u32string_view line, ArticleSource source) {
  std::size_t pos = 0;
  if (source == ArticleSource::Statute) {
    if (!line.starts_with(U'第')) return std::nullopt;
    pos = 1;
  }
  const std::size_t numeral_start = pos;
  while (pos < line.size() && is_numeral_char(line[pos])) ++pos;
  // Needs at least one numeral character and something after it, which also keeps line[pos] below
  // in range.
  if (pos == numeral_start || pos >= line.size()) return std::nullopt;
  if (line[pos] != (source == ArticleSource::Statute ? U'条' : U'、')) return std::nullopt;
  return parse_article_numeral(line.substr(numeral_start, pos - numeral_start));
}

std::string_view body_of(std::string_view text) {
  const std::size_t marker = text.find(k_body_marker);
  if (marker == std::string_view::npos) return {};
  const std::size_t line_end = text.find('\n', marker);
  // A marker on a last line without a line feed has no body after it.
  if (line_end == std::string_view::npos) return {};
  return text.substr(line_end + 1);
}

}  // namespace

std::string_view article_source_label(ArticleSource source) {
  return source == ArticleSource::Statute ? "《广告法》" : "指南";
}

// A digit waits in pending until 十 multiplies it or the text ends. For "二十八", 二 waits as 2, 十
// turns it into a total of 20, and 八 is added at the end for 28. A leading 十 finds nothing waiting
// and counts as 10.
std::optional<std::uint32_t> parse_article_numeral(std::u32string_view numeral) {
  if (numeral.empty()) return std::nullopt;
  std::uint64_t total = 0;
  std::uint64_t pending = 0;
  for (char32_t c : numeral) {
    if (c == U'十') {
      total += 10 * (pending == 0 ? 1 : pending);
      pending = 0;
    } else if (const int digit = numeral_digit(c); digit != 0) {
      pending = static_cast<std::uint64_t>(digit);
    } else {
      return std::nullopt;
    }
    // Checked in every round: one character adds at most 90, so the 64-bit total cannot wrap
    // before this stops it.
    if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  const std::uint64_t value = total + pending;
  if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

StatuteSnapshot split_statute_snapshot(std::string_view text) {
  StatuteSnapshot snapshot;
  const std::string_view body = body_of(text);
  snapshot.body = std::string(body);
  ArticleSource source = ArticleSource::Statute;
  std::size_t line_start = 0;
  while (line_start < body.size()) {
    std::size_t line_end = body.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = body.size();
    std::string_view line = body.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    // Removes the carriage return of a CRLF ending, so that stored articles are joined by line
    // feeds alone.
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::string_view trimmed = trim_unicode_whitespace(line);
    // Once the title is met, the source stays Guide for the rest of the body. The title line
    // itself joins no article.
    if (trimmed.starts_with(k_guide_title)) {
      source = ArticleSource::Guide;
      continue;
    }
    auto& articles = source == ArticleSource::Statute ? snapshot.statute : snapshot.guide;
    if (const auto number = heading_number(decode_utf8(trimmed), source)) {
      // Headings are recognised on the trimmed line, but the line is stored untrimmed, keeping its
      // indentation.
      articles.push_back(Article{*number, std::string(line)});
    } else if (!articles.empty()) {
      // Blank lines are appended as well, so an article's text keeps the empty lines that follow
      // it.
      articles.back().text.append("\n").append(line);
    }
  }
  return snapshot;
}

std::vector<ArticleRef> extract_article_refs(std::string_view text) {
  const std::u32string chars = decode_utf8(text);
  const std::u32string_view view = chars;
  std::vector<ArticleRef> refs;
  ArticleSource source = ArticleSource::Statute;
  // Moves on one character at a time, even past a source name. The source is updated before the
  // test for 第, so a citation takes the last name seen before it.
  for (std::size_t pos = 0; pos < view.size(); ++pos) {
    const std::u32string_view rest = view.substr(pos);
    if (rest.starts_with(U"指南")) {
      source = ArticleSource::Guide;
    } else if (rest.starts_with(U"《广告法》")) {
      source = ArticleSource::Statute;
    }
    if (view[pos] != U'第') continue;
    std::size_t numeral_end = pos + 1;
    while (numeral_end < view.size() && is_numeral_char(view[numeral_end])) ++numeral_end;
    // In "第九条第三项" the first 第 gives article 9; the second is skipped because 项, not 条, follows its
    // numeral.
    if (numeral_end == pos + 1 || numeral_end >= view.size() || view[numeral_end] != U'条') continue;
    if (const auto number = parse_article_numeral(view.substr(pos + 1, numeral_end - pos - 1))) {
      refs.push_back(ArticleRef{source, *number});
    }
  }
  return refs;
}

// The view returned points into the snapshot, so it is valid only while that snapshot lives
// unchanged.
std::optional<std::string_view> find_article(const StatuteSnapshot& snapshot, ArticleRef ref) {
  const auto& articles = ref.source == ArticleSource::Statute ? snapshot.statute : snapshot.guide;
  for (const Article& article : articles) {
    if (article.number == ref.number) return article.text;
  }
  return std::nullopt;
}

}  // namespace quarnelle::compliance
