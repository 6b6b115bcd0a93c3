#include "services/novels/novel_split.h"

#include "services/novels/text_lines.h"
#include "shared/regex.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kTitleCharacters = 30;

AppError invalid_pattern(const AppError& engine_error) {
  return AppError::invalid_input("正则无效: " + engine_error.text);
}

// Collects headings and the text between them (the rules "regex" and
// "markdown"): a heading closes the piece before it; text before the first
// heading becomes the preface piece when it is not blank.
class PieceCollector {
 public:
  explicit PieceCollector(const NovelPieceSink& sink) : sink_(sink) {}
  void heading(std::string title) {
    close();
    title_ = std::move(title);
    text_.clear();
  }
  void text_line(std::string_view line) {
    text_.append(line);
    text_.push_back('\n');
  }
  void finish() { close(); }

 private:
  void close() {
    if (title_) {
      sink_({std::move(*title_), std::string(trim_unicode_whitespace(text_))});
      title_.reset();
    } else if (!is_blank(text_)) {
      sink_({std::string(kPrefaceTitle), std::string(trim_unicode_whitespace(text_))});
    }
  }

  const NovelPieceSink& sink_;
  std::optional<std::string> title_;
  std::string text_;
};

Status split_by_pattern(std::string_view text, std::string_view pattern, const NovelPieceSink& sink) {
  auto regex = Regex::compile(pattern);
  if (!regex) return fail(invalid_pattern(regex.error()));
  QN_TRY(Regex::Searcher searcher, regex->searcher());
  PieceCollector collector(sink);
  for (const std::string_view line : TextLines(text)) {
    const std::string_view trimmed = trim_unicode_whitespace(line);
    auto found = searcher.search(trimmed);
    if (!found) return fail(invalid_pattern(found.error()));
    if (*found) {
      collector.heading(std::string(trimmed));
    } else {
      collector.text_line(line);
    }
  }
  collector.finish();
  return {};
}

// The first 30 characters of the text's first line.
std::string block_title(std::string_view block_text) {
  const std::string_view first_line = block_text.substr(0, block_text.find('\n'));
  return std::string(take_scalar_values(first_line, kTitleCharacters));
}

void split_by_blank_lines(std::string_view text, const NovelPieceSink& sink) {
  const std::string normalized = replace_crlf(text);
  std::string block;
  int blank_run = 0;
  const auto close_block = [&] {
    if (!is_blank(block)) {
      const std::string_view trimmed = trim_unicode_whitespace(block);
      sink({block_title(trimmed), std::string(trimmed)});
    }
    block.clear();
  };
  for (const std::string_view line : TextLines(normalized)) {
    if (is_blank(line)) {
      if (++blank_run >= 2) close_block();
      continue;
    }
    blank_run = 0;
    block.append(line);
    block.push_back('\n');
  }
  close_block();
}

void split_by_markdown_headings(std::string_view text, const NovelPieceSink& sink) {
  const std::string normalized = replace_crlf(text);
  bool has_second_level = false;
  bool has_first_level = false;
  for (const std::string_view line : TextLines(normalized)) {
    const std::string_view start = trim_start_unicode_whitespace(line);
    has_second_level = has_second_level || start.starts_with("## ");
    has_first_level = has_first_level || start.starts_with("# ");
  }
  if (!has_second_level && !has_first_level) {
    std::string title;
    for (const std::string_view line : TextLines(normalized)) {
      if (is_blank(line)) continue;
      title = std::string(take_scalar_values(line, kTitleCharacters));
      break;
    }
    if (is_blank(title)) title = std::string(kWholeTextTitle);
    sink({std::move(title), std::string(trim_unicode_whitespace(normalized))});
    return;
  }
  const std::string_view heading_mark = has_second_level ? "## " : "# ";
  PieceCollector collector(sink);
  for (const std::string_view line : TextLines(normalized)) {
    const std::string_view start = trim_start_unicode_whitespace(line);
    if (start.starts_with(heading_mark)) {
      const std::size_t marks = start.find_first_not_of('#');
      collector.heading(std::string(trim_unicode_whitespace(start.substr(marks))));
    } else if (has_second_level && start.starts_with("# ")) {
      continue;  // the book's own title line: neither heading nor text
    } else {
      collector.text_line(line);
    }
  }
  collector.finish();
}

}  // namespace

Status split_novel_chapters_into(std::string_view text, std::string_view rule,
                                 const std::optional<std::string>& custom_pattern, const NovelPieceSink& sink) {
  if (rule == "blank") {
    split_by_blank_lines(text, sink);
    return {};
  }
  if (rule == "markdown") {
    split_by_markdown_headings(text, sink);
    return {};
  }
  const bool custom = rule == "regex" && custom_pattern && !is_blank(*custom_pattern);
  return split_by_pattern(text, custom ? std::string_view(*custom_pattern) : kBuiltinHeadingPattern, sink);
}

Result<std::vector<NovelPiece>> split_novel_chapters(std::string_view text, std::string_view rule,
                                                     const std::optional<std::string>& custom_pattern) {
  std::vector<NovelPiece> pieces;
  QN_CHECK(split_novel_chapters_into(text, rule, custom_pattern,
                                     [&](NovelPiece&& piece) { pieces.push_back(std::move(piece)); }));
  return pieces;
}

ChapterPreview preview_of(const NovelPiece& piece) {
  return {piece.title, static_cast<std::int64_t>(count_words(piece.text))};
}

Result<std::vector<ChapterPreview>> preview_novel_chapters(std::string_view text, std::string_view rule,
                                                           const std::optional<std::string>& custom_pattern) {
  std::vector<ChapterPreview> previews;
  QN_CHECK(split_novel_chapters_into(text, rule, custom_pattern,
                                     [&](NovelPiece&& piece) { previews.push_back(preview_of(piece)); }));
  return previews;
}

void to_json(nlohmann::ordered_json& out, const ChapterPreview& preview) {
  out = nlohmann::ordered_json::object();
  out["title"] = preview.title;
  out["word_count"] = preview.word_count;
}

}  // namespace quarnelle
