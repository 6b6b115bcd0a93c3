/*
 * Imports a word list, pasted or read from a file, into the stored custom lexicon. The request's
 * own fields are validated first, then the text becomes rows, and each row is checked against the
 * built-in terms and those already seen. A bad row is skipped with a reason, while a bad request,
 * too many terms or no accepted row fails the whole import. The lexicon is stored once, after all
 * these checks, so a refused import leaves the earlier one as it was.
 */
#include "services/compliance/lexicon_import.h"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "services/text_rules/normalize.h"
#include "services/compliance/severity_decode.h"
#include "services/text_rules/text_chars.h"
#include "services/products/product_csv.h"
#include "services/text_rules/text_rules.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/ascii.h"
#include "shared/json_decode/record_reader.h"
#include "shared/time_format.h"
#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle::compliance {

DecodeResult<LexiconImportRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<LexiconImportRequest>) {
  // The request may also come as an array of its members in table order.
  return read_record_fields<LexiconImportRequest>(value);
}

void to_json(nlohmann::ordered_json& out, const SkippedTerm& skipped) { write_record_json(out, skipped); }

void to_json(nlohmann::ordered_json& out, const LexiconImportResult& result) { write_record_json(out, result); }

namespace {

AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// Invisible characters go first, so that whitespace they were shielding at the ends is trimmed as
// well. An absent text and one with nothing left both give an empty string.
std::string cleaned(const std::optional<std::string>& text) {
  if (!text) return {};
  return std::string(trim_unicode_whitespace(strip_invisible_chars(*text)));
}

// The alphabetic property covers Chinese characters as well as letters. Numbers are added by
// category, which also admits signs such as ① and ½.
bool is_alphanumeric(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

// Used on terms echoed in the skipped list, since a row may have been rejected for containing NUL.
std::string without_nul(std::string_view text) {
  std::string out(text);
  std::erase(out, '\0');
  return out;
}

struct ImportText {
  std::string text;
  std::optional<std::string> format_hint;
  std::optional<std::string> encoding;
};

std::string trimmed_path(const std::optional<std::string>& path) {
  if (!path) return {};
  // Trimming first exposes quotes at the very ends, and the second trim removes spaces that stood
  // inside them. A path of only quotes and spaces ends up empty and counts as not given.
  std::string_view view = trim_unicode_whitespace(*path);
  while (!view.empty() && view.front() == '"') view.remove_prefix(1);
  while (!view.empty() && view.back() == '"') view.remove_suffix(1);
  return std::string(trim_unicode_whitespace(view));
}

Result<ImportText> select_import_text(const LexiconImportRequest& request) {
  // Blank text counts as absent, so a request carrying a file path and an empty text field is
  // accepted as a file import.
  const bool pasted = request.text && !is_blank(*request.text);
  const std::string path = trimmed_path(request.file_path);
  if (!path.empty() && pasted) return fail(invalid("text 与 file_path 只能二选一"));
  if (!path.empty()) {
    QN_TRY(auto read, read_products_csv_text(path));
    std::string extension;
    // The dot must come after the last slash: "lists.v2/words" has no extension, while
    // "lists/words.CSV" gives "csv".
    if (const auto dot = path.rfind('.'); dot != std::string::npos && path.find('/', dot) == std::string::npos) {
      extension = ascii_lower(path.substr(dot + 1));
    }
    return ImportText{std::move(read.second), std::move(extension), std::move(read.first)};
  }
  if (!pasted) return fail(invalid("没有可导入的内容：请粘贴文本或选择文件"));
  if (request.text->size() > k_max_pasted_lexicon_bytes) {
    return fail(
        invalid(fmt::format("粘贴内容过大（{:.1f} MB，上限 {} MB）",
                            static_cast<double>(request.text->size()) / 1048576.0, k_max_pasted_lexicon_bytes >> 20)));
  }
  return ImportText{*request.text, std::nullopt, std::nullopt};
}

// Lines as line mode numbers them: LF, CR LF and a lone CR each end one; a
// final line break opens no further line.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A CR followed by LF is left for the LF to count. In "a\r\nb\rc" the LF and the lone CR give
    // two, and the unfinished last line makes three; "a\n" is one line and an empty text none.
    if (text[k] == '\n' || (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n'))) ++lines;
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

std::string merged_source(bool append, const std::optional<CustomLexicon>& stored, const std::string& fresh) {
  std::string source = fresh;
  if (append && stored && !stored->source.empty()) {
    // Appending "B" to a lexicon from "A" records "A；B"; a blank source or "A" again leaves "A".
    // In replace mode the stored source is ignored.
    source = (fresh.empty() || fresh == stored->source) ? stored->source : fmt::format("{}；{}", stored->source, fresh);
  }
  return source.empty() ? std::string("未注明来源") : source;
}

}  // namespace

// Turns one row into a term or the reason it is refused, testing in a fixed order so that the
// first failure is the one reported. It changes the seen set only on the last test, so a row
// refused for, say, its severity does not make a later correct row with the same term a duplicate.
std::expected<CustomTerm, std::string> check_lexicon_row(const LexiconImportRow& row,
                                                         const std::string& default_category, Severity default_severity,
                                                         TermCheckSets& sets) {
  if (row.term.find('\0') != std::string::npos) return std::unexpected("含有不允许的 NUL 字符");
  const std::string key = normalize_match_string(row.term);
  if (key.empty() || is_blank_for_match(row.term)) return std::unexpected("空词（只有空白 / 零宽字符）");
  const std::size_t length = count_scalar_values(row.term);
  if (length > k_max_custom_term_chars) {
    return std::unexpected(fmt::format("过长（{} 字，上限 {} 字）", length, k_max_custom_term_chars));
  }
  const std::u32string chars = decode_utf8(key);
  // Judged after normalisation, so characters that normalisation drops do not help a lone letter
  // or digit through. A single Chinese character is allowed.
  if (chars.size() == 1 && is_ascii_alphanumeric(chars[0])) {
    return std::unexpected("太短（单个字母 / 数字会命中几乎所有文字）");
  }
  if (std::ranges::none_of(chars, is_alphanumeric)) return std::unexpected("只有标点符号，没有文字");
  Severity severity = default_severity;
  // Only a missing severity takes the default; one that is present but unknown refuses the row
  // rather than being quietly replaced.
  if (row.severity) {
    const auto named = severity_of_cell(*row.severity);
    if (!named) return std::unexpected(fmt::format("严重度「{}」无法识别（可用：高 / 中 / 提示）", *row.severity));
    severity = *named;
  }
  const std::string& category = row.category.empty() ? default_category : row.category;
  if (count_scalar_values(category) > k_max_custom_category_chars) {
    return std::unexpected(fmt::format("分类过长（上限 {} 字）", k_max_custom_category_chars));
  }
  if (count_scalar_values(row.note) > k_max_custom_note_chars) {
    return std::unexpected(fmt::format("备注过长（上限 {} 字）", k_max_custom_note_chars));
  }
  if (sets.builtin.contains(key)) return std::unexpected("内置词库已有这个词");
  if (!sets.seen.insert(key).second) return std::unexpected("重复");
  // The term is stored in the user's spelling, merely trimmed; the normalised key serves only for
  // comparison.
  return CustomTerm{std::string(trim_unicode_whitespace(row.term)), category, row.note, severity};
}

Result<LexiconImportResult> import_custom_lexicon(database::Database& db, const LexiconImportRequest& request) {
  QN_TRY(auto input, select_import_text(request));

  const std::string source = cleaned(request.source);
  if (const auto length = count_scalar_values(source); length > k_max_lexicon_source_chars) {
    return fail(invalid(fmt::format("来源备注过长（{} 字，上限 {} 字）", length, k_max_lexicon_source_chars)));
  }
  const std::string mode(request.mode ? trim_unicode_whitespace(*request.mode) : std::string_view());
  if (!mode.empty() && mode != "replace" && mode != "append") {
    return fail(invalid(fmt::format("导入方式「{}」无效，只能是 replace / append", mode)));
  }
  // A missing or blank mode passes the check above and means replace.
  const bool append = mode == "append";
  const std::string default_category = cleaned(request.default_category);
  if (count_scalar_values(default_category) > k_max_custom_category_chars) {
    return fail(invalid(fmt::format("默认分类过长（上限 {} 字）", k_max_custom_category_chars)));
  }
  const Severity default_severity = request.default_severity.value_or(Severity::Hint);
  // Counted on the raw text before parsing, so an oversized list is refused before rows are built
  // for it.
  if (const auto lines = count_lines(input.text); lines > k_max_lexicon_lines) {
    return fail(
        invalid(fmt::format("行数过多（{} 行，上限 {} 行），请拆成多个文件分批导入", lines, k_max_lexicon_lines)));
  }

  QN_TRY(auto rows, read_lexicon_rows(input.text, input.format_hint));
  TermCheckSets sets;
  QN_TRY(sets.builtin, builtin_term_set());

  CustomLexicon lexicon;
  std::optional<CustomLexicon> stored;
  if (append) {
    QN_TRY(stored, load_custom_lexicon(db));
    if (stored) {
      lexicon.entries = stored->entries;
      // Seeding the set with stored terms makes a repeated one a skipped duplicate. In replace
      // mode nothing is seeded, so words of the old list can be imported again.
      for (const auto& term : stored->entries) sets.seen.insert(normalize_match_string(term.term));
    }
  }
  const std::size_t existing = lexicon.entries.size();

  LexiconImportResult result;
  for (const auto& row : rows) {
    auto checked = check_lexicon_row(row, default_category, default_severity, sets);
    if (checked) {
      lexicon.entries.push_back(std::move(*checked));
      continue;
    }
    // Each refused row is counted, but only the first ones up to the limit are listed. The term is
    // cut by scalar values, so no character is split.
    ++result.skipped_total;
    if (result.skipped.size() < k_max_skipped_listed) {
      result.skipped.push_back(
          {row.line, std::string(take_scalar_values(without_nul(row.term), k_skipped_term_chars)), checked.error()});
    }
  }

  const std::size_t total = lexicon.entries.size();
  const std::size_t added = total - existing;
  // The limit applies to stored and new terms together, and going over it refuses the import as a
  // whole instead of keeping the part that fits.
  if (total > k_max_custom_terms) {
    return fail(
        invalid(fmt::format("自定义词库最多 {} 个词，本次导入后将有 {} 个（现有 {} 个，新增 {} 个），已拒绝导入",
                            k_max_custom_terms, total, existing, added)));
  }
  // Keeps a replace from wiping the stored lexicon with an empty one. An append whose words are
  // all present already fails here too, with the first skipped row as the example.
  if (added == 0) {
    std::string example;
    if (!result.skipped.empty()) {
      const auto& first = result.skipped.front();
      example = fmt::format("（例如第 {} 行「{}」：{}）", first.line, first.term, first.reason);
    }
    return fail(invalid(fmt::format("没有可导入的词{}", example)));
  }

  lexicon.version = 1;
  lexicon.source = merged_source(append, stored, source);
  lexicon.imported_at = format_local_now(LocalStampFormat::DateTime);
  QN_CHECK(store_custom_lexicon(db, lexicon));

  result.imported = added;
  result.total_custom = total;
  result.source = lexicon.source;
  result.replaced = !append;
  result.encoding = std::move(input.encoding);
  return result;
}

}  // namespace quarnelle::compliance
