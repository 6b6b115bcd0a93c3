#pragma once
// Cutting a novel's text into chapters by one of three rules:
//   "regex"    headings found by the built-in heading pattern, or by the
//              user's own pattern when one is given and not blank;
//   "blank"    blocks separated by two or more blank lines;
//   "markdown" second-level headings when there are any, else first-level.
// Any other rule name splits with the built-in pattern and ignores the
// user's pattern. Lines end at "\n"; a "\r" before it belongs to the line end.
//
// Errors: an invalid pattern, or one that backtracks beyond the engine's
// limits on some line, is InvalidInput "正则无效: {}" with the engine's text.
// The pattern is compiled on every call.
// Thread-safety: pure functions.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

// Matches a line that begins with 第, a number in ASCII digits or Chinese
// numerals and one of 章 回 节 卷, or with Chapter/CHAPTER and a number. The
// splitter asks the engine only about lines that open with white space, 第 or
// C, which holds for this pattern alone.
inline constexpr std::string_view kBuiltinHeadingPattern =
    "^\\s*(?:第\\s*[0-9零一二三四五六七八九十百千两]+\\s*[章回节卷]|Chapter\\s+\\d+|CHAPTER\\s+\\d+)";

// Title of the text before the first heading, and of a Markdown text without
// any heading.
inline constexpr std::string_view kPrefaceTitle = "开头";
inline constexpr std::string_view kWholeTextTitle = "正文";

// One chapter cut out of a novel: texts use "\n" line ends and are trimmed.
struct NovelPiece {
  std::string title;
  std::string text;
};

Result<std::vector<NovelPiece>> split_novel_chapters(std::string_view text, std::string_view rule,
                                                     const std::optional<std::string>& custom_pattern);

// The same, handing each piece to `sink` as soon as it is cut, so that a
// caller that keeps only a summary of each piece never holds them all.
using NovelPieceSink = std::function<void(NovelPiece&&)>;
Status split_novel_chapters_into(std::string_view text, std::string_view rule,
                                 const std::optional<std::string>& custom_pattern, const NovelPieceSink& sink);

// The same cut of a text that arrives in consecutive parts (as
// decode_text_any_encoding_in_parts hands them over), each piece handed to
// the sink as soon as it is cut. With a pattern (the rule "regex" and unknown
// rules) a line is cut as soon as its line end has arrived, so the first
// chapters are ready while the rest of the text is still being decoded; the
// rules "blank" and "markdown" cut the joined text in `finish`. The pieces are
// those that split_novel_chapters_into cuts from the joined text, wherever the
// parts end. Errors as above: the pattern's from `start`, a search that hits
// the engine's limits from `feed` or `finish`.
class NovelSplitter {
 public:
  static Result<NovelSplitter> start(std::string_view rule, const std::optional<std::string>& custom_pattern,
                                     NovelPieceSink sink);
  NovelSplitter(NovelSplitter&&) noexcept;
  NovelSplitter& operator=(NovelSplitter&&) noexcept;
  ~NovelSplitter();

  Status feed(std::string_view part);
  // Cuts what is left; call once, after the last part.
  Status finish();

 private:
  struct State;
  explicit NovelSplitter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A chapter as the previews show it.
struct ChapterPreview {
  std::string title;
  std::int64_t word_count = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterPreview, field("title", &R::title), field("word_count", &R::word_count));

namespace quarnelle {

ChapterPreview preview_of(const NovelPiece& piece);

// Splits and answers each piece's title and word count; errors as above.
Result<std::vector<ChapterPreview>> preview_novel_chapters(std::string_view text, std::string_view rule,
                                                           const std::optional<std::string>& custom_pattern);

// {"title", "word_count"}.
void to_json(nlohmann::ordered_json& out, const ChapterPreview& preview);

}  // namespace quarnelle
