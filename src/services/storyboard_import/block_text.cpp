#include "services/storyboard_import/block_text.h"

#include <set>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "services/import_text/delimited_text.h"
#include "services/storyboard_import/shot_fields.h"
#include "services/storyboard_import/text_lines.h"
#include "shared/ascii.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

constexpr std::size_t kMaxLabelChars = 24;
constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

// Reads characters of a UTF-8 text one by one.
struct CharCursor {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at >= text.size(); }
  char32_t peek(std::size_t* length = nullptr) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    auto next = static_cast<int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, next, size, c);
    if (length) *length = static_cast<std::size_t>(next) - at;
    return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
  }
  char32_t take() {
    std::size_t length = 0;
    const char32_t c = peek(&length);
    at += length;
    return c;
  }
  // Takes characters while `accept` says so; answers how many.
  template <class Accept>
  std::size_t take_while(Accept accept) {
    std::size_t count = 0;
    while (!done()) {
      std::size_t length = 0;
      if (!accept(peek(&length))) break;
      at += length;
      ++count;
    }
    return count;
  }
  bool take_word(std::string_view word) {
    if (!text.substr(at).starts_with(word)) return false;
    at += word.size();
    return true;
  }
  // ASCII word in any letter case.
  bool take_ascii_word_ignoring_case(std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (ascii_lower(text[at + i]) != word[i]) return false;
    }
    at += word.size();
    return true;
  }
};

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_chinese_numeral(char32_t c) {
  return std::u32string_view(U"一二三四五六七八九十百").find(c) != std::u32string_view::npos;
}

bool take_number(CharCursor& cursor) {
  if (cursor.take_while(is_decimal_digit) > 0) return true;
  return cursor.take_while(is_chinese_numeral) > 0;
}

bool is_title_separator(char32_t c) {
  return is_unicode_whitespace(c) || c == U':' || c == 0xFF1A || c == U'.' || c == 0x3001 || c == U')' || c == 0xFF09 ||
         c == U'-' || c == U'*';
}

// The field of a label candidate: not blank, at most 24 characters, an alias.
std::optional<std::string_view> label_field(std::string_view candidate) {
  if (candidate.empty() || count_scalar_values(candidate) > kMaxLabelChars) return std::nullopt;
  return lookup_field_alias(candidate);
}

struct Label {
  std::string_view field;
  std::size_t start;
  std::size_t value_start;
};

// Start of the text after the last white-space character of `d` (whose end is
// not white space), or none when `d` holds no white space.
std::optional<std::size_t> after_last_whitespace(std::string_view d) {
  std::optional<std::size_t> found;
  CharCursor cursor{d};
  while (!cursor.done()) {
    const char32_t c = cursor.take();
    if (is_unicode_whitespace(c)) found = cursor.at;
  }
  return found;
}

struct OpenBlock {
  ShotDraft draft;
  std::set<std::string_view> labelled;
  std::size_t start_line = 0;
};

class BlockReader {
 public:
  explicit BlockReader(ImportCollector& collector) : collector_(collector) {}

  void open_if_closed(std::size_t line) {
    if (!block_) block_ = OpenBlock{{}, {}, line};
  }
  void reopen(std::size_t line) {
    close();
    block_ = OpenBlock{{}, {}, line};
  }
  void close() {
    if (!block_) return;
    if (!draft_is_empty(block_->draft)) {
      ++kept_;
      push_draft(collector_, std::move(block_->draft), kept_, block_->start_line);
    }
    block_.reset();
  }
  OpenBlock& block() { return *block_; }
  bool is_open() const { return block_.has_value(); }
  std::size_t kept() const { return kept_; }

 private:
  ImportCollector& collector_;
  std::optional<OpenBlock> block_;
  std::size_t kept_ = 0;
};

}  // namespace

std::optional<std::string_view> match_block_title(std::string_view line) {
  CharCursor cursor{line};
  cursor.take_while([](char32_t c) { return is_unicode_whitespace(c) || c == U'#' || c == U'*' || c == U'-'; });
  const std::size_t title_start = cursor.at;
  bool matched = false;
  for (std::string_view word : {"镜头", "镜"}) {
    cursor.at = title_start;
    if (cursor.take_word(word)) {
      cursor.take_while(is_unicode_whitespace);
      if (take_number(cursor)) {
        matched = true;
        break;
      }
    }
  }
  if (!matched) {
    cursor.at = title_start;
    if (cursor.take_ascii_word_ignoring_case("shot")) {
      cursor.take_while(is_unicode_whitespace);
      matched = take_number(cursor);
    }
  }
  if (!matched) {
    cursor.at = title_start;
    if (cursor.take_word("第")) {
      cursor.take_while(is_unicode_whitespace);
      if (take_number(cursor)) {
        cursor.take_while(is_unicode_whitespace);
        matched = cursor.take_word("镜头") || cursor.take_word("镜");
      }
    }
  }
  if (!matched) return std::nullopt;
  // Separators or the end of the line must follow the title.
  if (cursor.take_while(is_title_separator) == 0 && !cursor.done()) return std::nullopt;
  return trim_unicode_whitespace(line.substr(cursor.at));
}

std::optional<LabelledSegments> split_labelled_segments(std::string_view line) {
  std::vector<Label> labels;
  std::size_t a = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::size_t colon_length = 0;
    if (line[i] == ':') colon_length = 1;
    else if (line.substr(i).starts_with(kFullWidthColon)) colon_length = kFullWidthColon.size();
    if (colon_length == 0) continue;
    const std::string_view d = line.substr(a, i - a);
    std::optional<Label> label;
    const std::string_view trimmed = trim_unicode_whitespace(d);
    if (labels.empty() && !trimmed.empty()) {
      if (auto field = label_field(trimmed)) {
        label = Label{*field, a + static_cast<std::size_t>(trimmed.data() - d.data()), i + colon_length};
      }
    }
    if (!label) {
      const std::string_view end_trimmed = trim_end_unicode_whitespace(d);
      if (auto word_start = after_last_whitespace(end_trimmed)) {
        const std::string_view word = end_trimmed.substr(*word_start);
        if (auto field = label_field(word)) label = Label{*field, a + *word_start, i + colon_length};
      }
    }
    if (label) {
      labels.push_back(*label);
      a = label->value_start;
    }
    i += colon_length - 1;
  }
  if (labels.empty()) return std::nullopt;
  if (labels.size() == 1 && labels.front().start != 0) return std::nullopt;
  LabelledSegments result;
  const std::string_view lead = trim_unicode_whitespace(line.substr(0, labels.front().start));
  if (!lead.empty()) result.lead = std::string(lead);
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::size_t end = k + 1 < labels.size() ? labels[k + 1].start : line.size();
    result.segments.emplace_back(
        labels[k].field,
        std::string(trim_unicode_whitespace(line.substr(labels[k].value_start, end - labels[k].value_start))));
  }
  return result;
}

std::size_t count_labelled_segments(std::string_view text) {
  const std::string normalized = normalize_newlines(text);
  std::size_t count = 0;
  for (std::string_view line : split_at_line_feeds(normalized)) {
    if (auto segments = split_labelled_segments(trim_unicode_whitespace(line))) count += segments->segments.size();
  }
  return count;
}

void collect_blocks(std::string_view text, ImportCollector& collector) {
  const std::string normalized = normalize_newlines(text);
  BlockReader reader(collector);
  std::size_t non_blank = 0;
  std::size_t line_number = 0;
  for (std::string_view line : split_at_line_feeds(normalized)) {
    ++line_number;
    std::string_view content = trim_unicode_whitespace(line);
    if (content.empty()) {
      reader.close();
      continue;
    }
    ++non_blank;
    if (auto rest = match_block_title(content)) {
      reader.reopen(line_number);
      if (rest->empty()) continue;
      content = *rest;
    }
    auto labelled = split_labelled_segments(content);
    if (!labelled) {
      reader.open_if_closed(line_number);
      set_draft_field(reader.block().draft, "action", content);
      continue;
    }
    if (labelled->lead) {
      reader.open_if_closed(line_number);
      set_draft_field(reader.block().draft, "action", *labelled->lead);
    }
    for (const auto& [field, value] : labelled->segments) {
      if (!reader.is_open()) {
        reader.open_if_closed(line_number);
      } else if (reader.block().labelled.contains(field)) {
        reader.reopen(line_number);
      }
      reader.block().labelled.insert(field);
      set_draft_field(reader.block().draft, field, value);
    }
  }
  reader.close();
  if (reader.kept() == 1 && non_blank >= 4) {
    add_import_warning(collector, 0, std::nullopt, "",
                       fmt::format("共 {} 行合并成 1 镜，若不符合预期请切换格式（如「提示词清单」或表格）", non_blank));
  }
}

void collect_prompts(std::string_view text, PromptsSplit split, ImportCollector& collector) {
  struct Entry {
    std::string text;
    std::size_t line;
  };
  const std::string normalized = normalize_newlines(text);
  std::vector<Entry> entries;
  std::size_t line_number = 0;
  bool in_paragraph = false;
  for (std::string_view line : split_at_line_feeds(normalized)) {
    ++line_number;
    const std::string_view content = trim_unicode_whitespace(line);
    if (content.empty()) {
      in_paragraph = false;
      continue;
    }
    if (split == PromptsSplit::paragraph && in_paragraph) {
      entries.back().text.push_back(' ');
      entries.back().text.append(content);
      continue;
    }
    entries.push_back(Entry{std::string(content), line_number});
    in_paragraph = true;
  }
  std::size_t first = 0;
  if (entries.size() > 1 &&
      lookup_field_alias(entries.front().text) == std::optional<std::string_view>("image_prompt")) {
    add_import_warning(
        collector, 0, std::nullopt, "",
        fmt::format("首行「{}」是表头名，已跳过（原始第 {} 行）", entries.front().text, entries.front().line));
    first = 1;
  }
  std::size_t number = 0;
  for (std::size_t i = first; i < entries.size(); ++i) {
    std::string_view prompt = entries[i].text;
    if (auto rest = match_block_title(prompt)) {
      if (rest->empty()) continue;
      prompt = *rest;
    }
    ++number;
    ShotDraft draft;
    set_draft_field(draft, "image_prompt", prompt);
    push_draft(collector, std::move(draft), number, entries[i].line);
  }
}

}  // namespace quarnelle::storyboard_import
