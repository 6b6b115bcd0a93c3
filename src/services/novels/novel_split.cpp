#include "services/novels/novel_split.h"

#include "services/novels/text_lines.h"
#include "shared/regex.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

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
      sink_({std::move(*title_), take_trimmed_text()});
      title_.reset();
    } else if (!is_blank(text_)) {
      sink_({std::string(kPrefaceTitle), take_trimmed_text()});
    }
  }

  // The collected text trimmed in its own buffer (no second copy of every
  // chapter); the next one starts with room for as much.
  std::string take_trimmed_text() {
    const std::string_view trimmed = trim_unicode_whitespace(text_);
    const auto start = static_cast<std::size_t>(trimmed.data() - text_.data());
    const std::size_t room = text_.capacity();
    std::string text = std::move(text_);
    text.resize(start + trimmed.size());
    text.erase(0, start);
    text_ = std::string();
    text_.reserve(room);
    return text;
  }

  const NovelPieceSink& sink_;
  std::optional<std::string> title_;
  std::string text_;
};

// Whether a line (trimmed) may match the built-in pattern at all. The
// pattern is anchored at the start and opens with \s* and then 第, "Chapter"
// or "CHAPTER"; every character \s may match starts with one of the bytes
// 09..0D, 20, C2, E1, E2 or E3. A line opening with anything else cannot be a
// heading, so most lines of a novel are decided without the engine.
bool may_be_builtin_heading(std::string_view line) {
  if (line.empty()) return false;
  switch (static_cast<unsigned char>(line.front())) {
    case 'C':
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xC2:
    case 0xE1:
    case 0xE2:
    case 0xE3:
      return true;
    case 0xE7:
      return line.starts_with("第");
    default:
      return false;
  }
}

// The line without the "\r" of a "\r\n" line end.
std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

struct NovelSplitter::State {
  enum class Rule { Pattern, Blank, Markdown };

  explicit State(NovelPieceSink piece_sink) : sink(std::move(piece_sink)), collector(sink) {}

  // A line of the rule "regex" (its line end removed).
  Status cut_line(std::string_view line) {
    const std::string_view trimmed = trim_unicode_whitespace(line);
    bool heading = false;
    if (!builtin || may_be_builtin_heading(trimmed)) {
      auto found = searcher->search(trimmed);
      if (!found) return fail(invalid_pattern(found.error()));
      heading = *found;
    }
    if (heading) {
      collector.heading(std::string(trimmed));
    } else {
      collector.text_line(line);
    }
    return {};
  }

  // Lines end at "\n"; a line that a part leaves open waits in `pending`
  // for the rest of it.
  Status cut_lines(std::string_view part) {
    std::size_t at = 0;
    if (!pending.empty()) {
      const std::size_t end = part.find('\n');
      if (end == std::string_view::npos) {
        pending.append(part);
        return {};
      }
      pending.append(part.substr(0, end));
      QN_CHECK(cut_line(without_carriage_return(pending)));
      pending.clear();
      at = end + 1;
    }
    for (;;) {
      const std::size_t end = part.find('\n', at);
      if (end == std::string_view::npos) break;
      QN_CHECK(cut_line(without_carriage_return(part.substr(at, end - at))));
      at = end + 1;
    }
    pending.assign(part.substr(at));
    return {};
  }

  Rule rule = Rule::Pattern;
  NovelPieceSink sink;
  PieceCollector collector;
  std::optional<Regex> regex;
  std::optional<Regex::Searcher> searcher;
  bool builtin = false;
  // The rule "regex": the start of a line not yet ended. The other rules:
  // the whole text so far.
  std::string pending;
};

namespace {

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

Result<NovelSplitter> NovelSplitter::start(std::string_view rule, const std::optional<std::string>& custom_pattern,
                                           NovelPieceSink sink) {
  auto state = std::make_unique<State>(std::move(sink));
  if (rule == "blank") {
    state->rule = State::Rule::Blank;
  } else if (rule == "markdown") {
    state->rule = State::Rule::Markdown;
  } else {
    const bool custom = rule == "regex" && custom_pattern && !is_blank(*custom_pattern);
    auto regex = Regex::compile(custom ? std::string_view(*custom_pattern) : kBuiltinHeadingPattern);
    if (!regex) return fail(invalid_pattern(regex.error()));
    state->regex.emplace(std::move(*regex));
    QN_TRY(Regex::Searcher searcher, state->regex->searcher());
    state->searcher.emplace(std::move(searcher));
    state->builtin = !custom;
  }
  return NovelSplitter(std::move(state));
}

NovelSplitter::NovelSplitter(std::unique_ptr<State> state) : state_(std::move(state)) {}
NovelSplitter::NovelSplitter(NovelSplitter&&) noexcept = default;
NovelSplitter& NovelSplitter::operator=(NovelSplitter&&) noexcept = default;
NovelSplitter::~NovelSplitter() = default;

Status NovelSplitter::feed(std::string_view part) {
  if (state_->rule != State::Rule::Pattern) {
    state_->pending.append(part);
    return {};
  }
  return state_->cut_lines(part);
}

Status NovelSplitter::finish() {
  State& state = *state_;
  switch (state.rule) {
    case State::Rule::Blank:
      split_by_blank_lines(state.pending, state.sink);
      break;
    case State::Rule::Markdown:
      split_by_markdown_headings(state.pending, state.sink);
      break;
    case State::Rule::Pattern:
      // A last line without a line end keeps a "\r" at its end.
      if (!state.pending.empty()) QN_CHECK(state.cut_line(state.pending));
      state.collector.finish();
      break;
  }
  state.pending.clear();
  return {};
}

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
  QN_TRY(NovelSplitter splitter, NovelSplitter::start(rule, custom_pattern, sink));
  QN_CHECK(splitter.feed(text));
  return splitter.finish();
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

void to_json(nlohmann::ordered_json& out, const ChapterPreview& preview) { write_record_json(out, preview); }

}  // namespace quarnelle
