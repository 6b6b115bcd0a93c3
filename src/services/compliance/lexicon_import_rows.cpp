// Reading the candidate rows of a word list: format detection, the header
// row, and line mode.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/compliance/lexicon_import.h"
#include "services/products/product_csv.h"
#include "services/text_rules/text_rules.h"
#include "services/import_text/delimited_text.h"
#include "shared/unicode.h"

namespace quarnelle::compliance {
namespace {

using storyboard_import::normalize_header_key;

// Groups shorter than ten aliases are padded with empty views, so code that walks `aliases` has to
// skip the empty ones.
struct AliasGroup {
  std::string_view field;
  std::array<std::string_view, 10> aliases;
};

// The order of the groups is the column order of `read_table`: index 0 is the term, 1 the
// category, 2 the note, 3 the severity. Moving a group here without changing the indices there
// would put cells into the wrong fields.
constexpr AliasGroup k_header_aliases[] = {
    {"term", {"词", "词语", "关键词", "违禁词", "禁用词", "敏感词", "term", "word", "keyword", "keywords"}},
    {"category", {"分类", "类别", "类型", "category", "type"}},
    {"note", {"备注", "说明", "依据", "来源", "note", "remark", "basis", "source"}},
    {"severity", {"严重度", "严重程度", "级别", "等级", "severity", "level"}},
};

struct SeverityWords {
  Severity severity;
  std::array<std::string_view, 5> words;
};

constexpr SeverityWords k_severity_words[] = {
    {Severity::High, {"高", "high", "严重"}},
    {Severity::Medium, {"中", "medium", "mid", "一般"}},
    {Severity::Hint, {"提示", "低", "hint", "low", "轻"}},
};

// Invisible characters go first, so that whitespace standing behind one is at the edge when
// trimming runs. The result is copied into an owned string within the same expression, while the
// stripped temporary still exists.
std::string clean_cell(std::string_view cell) {
  return std::string(trim_unicode_whitespace(strip_invisible_chars(std::string(cell))));
}

// Lines split at LF after CR LF and lone CR became LF.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the caller has to keep that buffer alive. Empty text gives one
  // empty line, and a final LF gives an empty last line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<LexiconImportRow> read_line_mode(std::string_view text) {
  const std::string unified = storyboard_import::normalize_newlines(text);
  std::vector<LexiconImportRow> rows;
  std::size_t number = 0;
  for (auto line : split_lines(unified)) {
    ++number;
    std::string term = clean_cell(line);
    if (term.empty() || term.starts_with('#')) continue;
    rows.push_back({std::move(term), "", "", std::nullopt, number});
  }
  return rows;
}

std::string cell_at(const storyboard_import::TableRow& row, std::optional<std::size_t> column) {
  // A column the header did not name and a row too short to reach the column both read as an empty
  // cell.
  if (!column || *column >= row.cells.size()) return {};
  return clean_cell(row.cells[*column]);
}

Result<std::vector<LexiconImportRow>> read_table(std::string_view text, std::optional<char> delimiter, bool pasted) {
  QN_TRY(auto table, delimiter ? storyboard_import::parse_delimited_text(text, *delimiter)
                               : storyboard_import::parse_delimited_text(text));
  // A table that was cut short is refused as a whole, so a list is not imported in part without
  // the user knowing.
  if (table.cut) return fail(AppError::invalid_input("行数过多，请拆成多个文件分批导入"));
  DataRowCursor cursor(table.rows);
  const auto* first = cursor.next_data_row();
  std::vector<LexiconImportRow> rows;
  if (first == nullptr) return rows;

  // Columns term, category, note, severity.
  std::array<std::optional<std::size_t>, 4> columns = {0, 1, 2, 3};
  bool header = false;
  // A pasted table whose first row has a single cell is not searched for a header; a lone "词"
  // there is taken as a term.
  if (!(pasted && first->cells.size() == 1)) {
    std::array<std::optional<std::size_t>, 4> named;
    for (std::size_t k = 0; k < first->cells.size(); ++k) {
      const auto field = map_lexicon_header(first->cells[k]);
      if (!field) continue;
      header = true;
      for (std::size_t f = 0; f < 4; ++f) {
        // The first column naming a field wins; later columns with the same meaning are ignored.
        if (k_header_aliases[f].field == *field && !named[f]) named[f] = k;
      }
    }
    if (header) {
      if (!named[0]) {
        return fail(AppError::invalid_input(
            "表头里没有识别到“词”列（可用列名：词 / 词语 / 关键词 / 违禁词 / term / word / keyword）"));
      }
      // Positions are replaced as a set, not merged with the defaults. A header "备注,词" gives the
      // note column 0 and the term column 1, while category and severity stay unset and read as
      // empty.
      columns = named;
    }
  }
  const auto take = [&](const storyboard_import::TableRow& row) {
    LexiconImportRow out;
    out.term = cell_at(row, columns[0]);
    // A row without a term is dropped here, so it is not among the rows returned for checking.
    if (out.term.empty()) return;
    out.category = cell_at(row, columns[1]);
    out.note = cell_at(row, columns[2]);
    if (auto severity = cell_at(row, columns[3]); !severity.empty()) out.severity = std::move(severity);
    out.line = row.line;
    rows.push_back(std::move(out));
  };
  // The cursor has already moved past the first row, so without a header it must be taken here or
  // it would be lost.
  if (!header) take(*first);
  while (const auto* row = cursor.next_data_row()) take(*row);
  return rows;
}

// Pieces of a line split at "," and "，". Each separator is looked for again
// only once the piece has passed it, so the line is read once however many
// pieces it has.
bool line_names_a_column(std::string_view line) {
  constexpr std::string_view wide_comma = "，";
  std::size_t start = 0;
  std::size_t comma = line.find(',');
  std::size_t wide = line.find(wide_comma);
  while (start <= line.size()) {
    // A position behind `start` has been used up and is searched again; `npos` is the largest
    // value, so a separator once found missing is not searched for again. In "a,b，词" the ends are
    // 1, 3 and `npos`, giving the pieces "a", "b" and "词".
    if (comma < start) comma = line.find(',', start);
    if (wide < start) wide = line.find(wide_comma, start);
    std::size_t end = std::min(comma, wide);
    const auto piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (map_lexicon_header(piece)) return true;
    if (end == std::string_view::npos) break;
    // The ASCII comma is one byte and the wide comma three in UTF-8, so the step depends on which
    // one ended the piece.
    start = end + (end == comma ? 1 : wide_comma.size());
  }
  return false;
}

std::string replace_wide_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::string_view wide = "，";
  for (std::size_t k = 0; k < text.size();) {
    // Comparing bytes at each position cannot match inside another character, because UTF-8
    // sequences do not overlap. Line breaks are copied as they are, which keeps the line numbers
    // of the rows right.
    if (text.substr(k, wide.size()) == wide) {
      out.push_back('\t');
      k += wide.size();
    } else {
      out.push_back(text[k++]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> map_lexicon_header(std::string_view cell) {
  // The aliases' keys are made once: format detection asks this for every
  // piece of a pasted line.
  static const std::vector<std::pair<std::string, std::string_view>> alias_keys = [] {
    std::vector<std::pair<std::string, std::string_view>> keys;
    for (const auto& group : k_header_aliases) {
      for (auto alias : group.aliases) {
        if (!alias.empty()) keys.emplace_back(normalize_header_key(alias), group.field);
      }
    }
    return keys;
  }();
  const std::string key = normalize_header_key(cell);
  // A cell with nothing left after normalising names no column.
  if (key.empty()) return std::nullopt;
  for (const auto& [alias_key, field] : alias_keys) {
    if (alias_key == key) return field;
  }
  return std::nullopt;
}

std::optional<Severity> severity_of_cell(std::string_view cell) {
  const std::string key = normalize_header_key(cell);
  for (const auto& group : k_severity_words) {
    for (auto word : group.words) {
      // The emptiness test keeps the padding of shorter groups from matching a cell whose key is
      // empty.
      if (!word.empty() && normalize_header_key(word) == key) return group.severity;
    }
  }
  return std::nullopt;
}

Result<std::vector<LexiconImportRow>> read_lexicon_rows(std::string_view text,
                                                        const std::optional<std::string>& format_hint) {
  if (format_hint) {
    // Both extensions leave the delimiter to the parser; the hint only decides between table and
    // line mode.
    if (*format_hint == "csv" || *format_hint == "tsv") return read_table(text, std::nullopt, false);
    return read_line_mode(text);
  }
  if (text.find('\t') != std::string_view::npos) return read_table(text, '\t', true);
  const auto first = storyboard_import::first_nonblank_line(text);
  if (first) {
    const auto line = trim_unicode_whitespace(*first);
    const bool has_comma = line.find(',') != std::string_view::npos;
    const bool has_wide = line.find("，") != std::string_view::npos;
    // Commas alone do not make pasted text a table, since a term may contain them: "词,分类" starts a
    // table, while "a,b" with no column name is read in line mode as one term.
    if ((has_comma || has_wide) && line_names_a_column(line)) {
      if (has_comma) return read_table(text, std::nullopt, true);
      // A text with tabs has already returned above, so the tabs put in here are the only ones and
      // can serve as the delimiter.
      return read_table(replace_wide_commas(text), '\t', true);
    }
  }
  return read_line_mode(text);
}

}  // namespace quarnelle::compliance
