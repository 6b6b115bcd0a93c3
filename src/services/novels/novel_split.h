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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle {

// Matches a line that begins with 第, a number in ASCII digits or Chinese
// numerals and one of 章 回 节 卷, or with Chapter/CHAPTER and a number.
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

// A chapter as the previews show it.
struct ChapterPreview {
  std::string title;
  std::int64_t word_count = 0;
};

ChapterPreview preview_of(const NovelPiece& piece);

// Splits and answers each piece's title and word count; errors as above.
Result<std::vector<ChapterPreview>> preview_novel_chapters(std::string_view text, std::string_view rule,
                                                           const std::optional<std::string>& custom_pattern);

// {"title", "word_count"}.
void to_json(nlohmann::ordered_json& out, const ChapterPreview& preview);

}  // namespace quarnelle
