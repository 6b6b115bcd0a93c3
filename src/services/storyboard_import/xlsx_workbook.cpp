/*
 * Turns the XML parts of an xlsx package into a list of worksheets and, on demand, the text rows
 * of one of them. XlsxWorkbook::open follows relationships from the package root to the workbook,
 * then loads shared strings and number formats, which must be in place before a sheet is read
 * because cells refer to both by position. read_sheet_rows streams one sheet through SheetHandler,
 * which places cells by their references and turns their values into text. The XmlHandler classes
 * keep state between start, text and end calls and report a broken limit in `failure`.
 */
#include "services/storyboard_import/xlsx_workbook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "services/storyboard_import/xlsx_xml.h"
#include "shared/unicode.h"

namespace quarnelle::storyboard_import {
namespace {

// Days between the 1900 and the 1904 date systems.
constexpr double kDate1904Offset = 1462;

AppError open_failed(std::string_view detail) {
  return AppError::invalid_input(fmt::format("xlsx 打开失败（文件损坏或受密码保护）：{}", to_valid_utf8(detail)));
}

// ---- paths and relationships ---------------------------------------------

std::string directory_of(std::string_view path) {
  // Keeps the slash, so a file name can be appended directly: "xl/workbook.xml" gives "xl/", and a
  // path without a slash gives an empty string.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// `target` of a relationship read from a part in `base_dir`, as an archive path.
std::string resolve_target(std::string_view base_dir, std::string_view target) {
  // A leading slash makes the target relative to the package root, so `base_dir` is dropped. From
  // "xl/", both "/xl/styles.xml" and "styles.xml" give "xl/styles.xml".
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_dir) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string piece = joined.substr(start, end - start);
    if (piece == "..") {
      // A ".." above the root is ignored, so the result cannot leave the archive's root: "xl/"
      // with "../../a.xml" gives "a.xml".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += parts[i];
  }
  return out;
}

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  // Only the end of the type URI is compared, because the transitional and strict forms of the
  // format use different prefixes for the same kind of part.
  bool has_type(std::string_view suffix) const { return std::string_view(type).ends_with(suffix); }
};

class RelationshipsHandler : public XmlHandler {
 public:
  std::vector<Relationship> found;
  void start(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    Relationship rel;
    rel.id = std::string(xml_attribute(attributes, "Id").value_or(""));
    rel.type = std::string(xml_attribute(attributes, "Type").value_or(""));
    rel.target = std::string(xml_attribute(attributes, "Target").value_or(""));
    // External targets are addresses outside the package, so they cannot name an archive part.
    if (xml_attribute(attributes, "TargetMode").value_or("") == "External") return;
    if (found.size() >= kMaxRelationships) {
      failure = fmt::format("关系条目超过 {} 个", kMaxRelationships);
      return;
    }
    found.push_back(std::move(rel));
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

// The relationships of the part `part` (none when it has no .rels part).
Result<std::vector<Relationship>> read_relationships(const XlsxArchive& archive, std::string_view part) {
  // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels". An empty `part`
  // gives "_rels/.rels", the relationships of the package itself.
  const std::string dir = directory_of(part);
  const std::string file(part.substr(dir.size()));
  const auto index = archive.find(dir + "_rels/" + file + ".rels");
  if (!index) return std::vector<Relationship>{};
  RelationshipsHandler handler;
  if (auto error = read_xml_entry(archive, *index, handler)) return fail(open_failed(*error));
  return std::move(handler.found);
}

// ---- workbook.xml --------------------------------------------------------

struct SheetEntry {
  std::string name;
  std::string relationship;
  bool hidden = false;
};

// Collects the sheets in workbook order. A sheet entry holds no path, only the relationship id
// that XlsxWorkbook::open later matches to find its part.
class WorkbookHandler : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  void start(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const std::string_view state = xml_attribute(attributes, "state").value_or("visible");
      if (sheets.size() >= kMaxWorkbookSheets) {
        failure = fmt::format("工作表超过 {} 个", kMaxWorkbookSheets);
        return;
      }
      // Both hidden states are treated alike, so a "veryHidden" sheet is also passed over unless
      // it is asked for by name.
      sheets.push_back(SheetEntry{std::string(xml_attribute(attributes, "name").value_or("")),
                                  std::string(xml_attribute(attributes, "id").value_or("")),
                                  state == "hidden" || state == "veryHidden"});
    } else if (name == "workbookPr") {
      const std::string_view flag = xml_attribute(attributes, "date1904").value_or("0");
      date1904 = flag == "1" || flag == "true";
    }
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

// ---- sharedStrings.xml ---------------------------------------------------

// Spreadsheet strings escape characters XML cannot carry (a CR above all) as
// _xHHHH_; "_x005F_" is an escaped underscore.
std::string unescape_xstring(std::string text) {
  // Most texts hold no escape, so they are returned without building a copy.
  if (text.find("_x") == std::string::npos) return text;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // An escape takes seven characters: in "a_x000D_b" the test succeeds at index 1, a CR is
    // written and reading goes on at "b". The length test keeps i + 6 inside the text.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool valid = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int digit = hex(text[i + k]);
        valid = valid && digit >= 0;
        value = value * 16 + digit;
      }
      // A lone surrogate is no character and has no UTF-8 form, so such an escape stays in the
      // text as written, as does one with a non-hex digit.
      if (valid && !(value >= 0xD800 && value <= 0xDFFF)) {
        append_utf8(out, static_cast<char32_t>(value));
        // Skips the whole escape, and the output is not scanned again: "_x005F_x000D_" becomes the
        // literal text "_x000D_", not a CR.
        i += 7;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// The text of a string item: its <t> elements, phonetic runs left out.
class StringItemText {
 public:
  void start(std::string_view name) {
    // Text may come in several <t> elements, one per formatted run, and they are joined. Inside
    // <rPh>, the reading aid for East Asian text, <t> is ignored.
    if (name == "t" && phonetic_depth_ == 0) in_text_ = true;
    if (name == "rPh") ++phonetic_depth_;
  }
  void end(std::string_view name) {
    if (name == "t") in_text_ = false;
    if (name == "rPh" && phonetic_depth_ > 0) --phonetic_depth_;
  }
  void text(std::string_view text) {
    if (in_text_) value_.append(text);
  }
  // Hands out the text and resets all state, so one object serves many items; callers also use it
  // just to drop leftovers. Unescaping comes before normalize_cell_text, so a CR written as an
  // escape is a real CR by the time the text is normalised.
  std::string take() {
    in_text_ = false;
    phonetic_depth_ = 0;
    return normalize_cell_text(unescape_xstring(std::exchange(value_, {})));
  }

 private:
  std::string value_;
  bool in_text_ = false;
  int phonetic_depth_ = 0;
};

// Builds the table that shared-string cells index into. An item is added at every closing <si>,
// even when its text is empty, because leaving one out would shift the index of all the strings
// after it.
class SharedStringsHandler : public XmlHandler {
 public:
  SharedStrings strings;
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      in_item_ = true;
      item_.take();
    } else if (in_item_) {
      item_.start(name);
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      strings.add(item_.take());
      in_item_ = false;
    } else if (in_item_) {
      item_.end(name);
    }
  }
  void text(std::string_view text) override {
    if (in_item_) item_.text(text);
  }

 private:
  StringItemText item_;
  bool in_item_ = false;
};

// ---- styles.xml ----------------------------------------------------------

class StylesHandler : public XmlHandler {
 public:
  std::map<int, NumberFormatKind> custom_formats;
  std::vector<int> cell_format_ids;
  void start(std::string_view name, const char** attributes) override {
    if (name == "numFmt") {
      int id = -1;
      const std::string_view text = xml_attribute(attributes, "numFmtId").value_or("");
      std::from_chars(text.data(), text.data() + text.size(), id);
      if (custom_formats.size() < kMaxCellStyles) {
        custom_formats[id] = custom_number_format_kind(xml_attribute(attributes, "formatCode").value_or(""));
      }
    } else if (name == "cellXfs") {
      // <xf> elements also occur under cellStyleXfs, but a cell's `s` attribute counts only those
      // in cellXfs. Taking both would give cells the wrong format.
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_ && cell_format_ids.size() < kMaxCellStyles) {
      // An <xf> without a readable format id still gets an entry, with id 0, so the positions of
      // later styles stay right.
      int id = 0;
      const std::string_view text = xml_attribute(attributes, "numFmtId").value_or("0");
      std::from_chars(text.data(), text.data() + text.size(), id);
      cell_format_ids.push_back(id);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }
  void text(std::string_view) override {}

 private:
  bool in_cell_xfs_ = false;
};

// ---- worksheets ----------------------------------------------------------

AppError sheet_too_big() {
  return AppError::invalid_input(
      fmt::format("表格过大（行 / 列 / 单元格数超过上限：最多 {} 行、{} 列、{} 个有值单元格），请删减后再导入",
                  kMaxSheetRows, kMaxSheetColumns, kMaxSheetCells));
}

// "B12" gives column 1 and row 11; none when the reference is malformed.
// Values far beyond the limits saturate.
std::optional<std::pair<std::size_t, std::size_t>> parse_cell_reference(std::string_view reference) {
  std::size_t column = 0;
  std::size_t i = 0;
  for (; i < reference.size(); ++i) {
    char c = reference[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    // Letters are digits in base 26 without a zero: "AA" is 1 * 26 + 1 = 27, returned as column
    // 26. The cap keeps a long run of letters from overflowing, and the limit test in store_cell
    // refuses the capped value.
    column = std::min<std::size_t>(column * 26 + static_cast<std::size_t>(c - 'A' + 1), 1u << 30);
  }
  // Either there are no letters or nothing follows them; both parts are needed.
  if (i == 0 || i == reference.size()) return std::nullopt;
  std::size_t row = 0;
  for (; i < reference.size(); ++i) {
    const char c = reference[i];
    if (c < '0' || c > '9') return std::nullopt;
    row = std::min<std::size_t>(row * 10 + static_cast<std::size_t>(c - '0'), 1u << 30);
  }
  // Sheet rows start at 1, and a 0 would wrap around in the subtraction below.
  if (row == 0) return std::nullopt;
  return std::pair{column - 1, row - 1};
}

std::optional<std::size_t> parse_index(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number: empty text, "-1", "3x" and values too large for size_t all
  // give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The `t` attribute of a cell: str (a formula's text) and d (an ISO date
// text) are both kept as stored.
enum class CellType { number, shared_string, inline_string, text, boolean, error };

// A missing or unknown type is read as a number; if the value does not parse as one, cell_text
// still keeps it as text.
CellType cell_type_of(std::string_view type) {
  if (type == "s") return CellType::shared_string;
  if (type == "inlineStr") return CellType::inline_string;
  if (type == "str" || type == "d") return CellType::text;
  if (type == "b") return CellType::boolean;
  if (type == "e") return CellType::error;
  return CellType::number;
}

// Builds the grid of one sheet from parser events. <row> and <c> set the position, type and style,
// text between the tags is gathered in `value_` or `inline_text_`, and the closing </c> converts
// and stores the cell. Conversion waits for the closing tag because the parser may deliver one
// value in several pieces. The shared strings and style kinds are held by reference and must
// outlive the handler.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const SharedStrings& shared_strings, const std::vector<NumberFormatKind>& style_kinds,
               bool date1904)
      : shared_strings_(shared_strings), style_kinds_(style_kinds), date1904_(date1904) {}

  // By 0-based sheet row.
  std::vector<std::vector<std::string_view>> rows;
  // The texts made here (numbers, inline strings, formula results, texts
  // whose line breaks were normalised), which the cells view.
  TextArena own_texts;

  void start(std::string_view name, const char** attributes) override {
    if (name == "row") {
      const auto r = xml_attribute(attributes, "r");
      const auto index = r ? parse_index(*r) : std::nullopt;
      // The row number is optional. Without a usable one, the row follows the previous one, or is
      // row 0 when it is the first: rows marked 5 and then unmarked get indexes 4 and 5.
      row_ = index && *index > 0 ? *index - 1 : (seen_row_ ? row_ + 1 : 0);
      seen_row_ = true;
      next_column_ = 0;
    } else if (name == "c") {
      in_cell_ = true;
      cell_type_ = cell_type_of(xml_attribute(attributes, "t").value_or("n"));
      style_ = parse_index(xml_attribute(attributes, "s").value_or("0")).value_or(0);
      cell_row_ = row_;
      // The cell's reference is optional too. Without a readable one it takes the column after the
      // previous cell: after "C5", which is column 2, an unmarked cell gets column 3.
      cell_column_ = next_column_;
      if (const auto r = xml_attribute(attributes, "r")) {
        if (auto reference = parse_cell_reference(*r)) {
          cell_column_ = reference->first;
          // The row in the reference wins over that of the enclosing <row>, but for this cell
          // only.
          cell_row_ = reference->second;
        }
      }
      next_column_ = cell_column_ + 1;
      value_.clear();
      // Clears inline text left from an earlier cell, which would otherwise run into this one.
      inline_text_.take();
    } else if (in_cell_ && name == "v") {
      in_value_ = true;
    } else if (in_cell_ && name == "is") {
      in_inline_ = true;
    } else if (in_inline_) {
      inline_text_.start(name);
    }
  }

  void end(std::string_view name) override {
    if (name == "c" && in_cell_) {
      in_cell_ = false;
      // Runs only here, when type, style and the complete value are known.
      store_cell();
    } else if (name == "v") {
      in_value_ = false;
    } else if (name == "is") {
      in_inline_ = false;
    } else if (in_inline_) {
      inline_text_.end(name);
    }
  }

  void text(std::string_view text) override {
    if (in_value_) {
      value_.append(text);
    } else if (in_inline_) {
      inline_text_.text(text);
    }
  }

  bool too_big() const { return too_big_; }

 private:
  // The cell's text, and whether it views something lasting (a shared string
  // or a literal) rather than a text made for it.
  struct CellText {
    std::string_view text;
    bool lasting = false;
  };

  // A text made for the cell, held in `scratch_` until stored.
  CellText made(std::string text) {
    scratch_ = std::move(text);
    return CellText{scratch_, false};
  }

  // The value as the cell stores it (a formula's text, a date text, a
  // number that does not read as one); the value is read afresh per cell.
  CellText stored_value() { return made(normalize_cell_text(std::move(value_))); }

  CellText cell_text() {
    if (cell_type_ == CellType::shared_string) {
      const auto index = parse_index(value_);
      // An index that is malformed or beyond the table gives an empty text, and store_cell then
      // leaves the cell out.
      return CellText{index && *index < shared_strings_.size() ? shared_strings_.at(*index) : std::string_view{},
                      true};
    }
    if (cell_type_ == CellType::inline_string) return made(inline_text_.take());
    if (cell_type_ == CellType::text) return stored_value();
    if (cell_type_ == CellType::boolean) return CellText{value_.empty() ? "" : (value_ == "0" ? "FALSE" : "TRUE"), true};
    // Error cells such as #N/A are dropped, so their codes do not end up as shot text.
    if (cell_type_ == CellType::error || value_.empty()) return CellText{{}, true};
    const NumberFormatKind kind = style_ < style_kinds_.size() ? style_kinds_[style_] : NumberFormatKind::plain;
    if (kind == NumberFormatKind::plain) {
      // Whole numbers are tried as integers first, because a double keeps only 53 bits:
      // 9007199254740993 would come out as 9007199254740992.
      std::int64_t integer = 0;
      const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), integer);
      if (error == std::errc() && end == value_.data() + value_.size()) return made(std::to_string(integer));
    }
    double number = 0;
    const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), number);
    if (error != std::errc() || end != value_.data() + value_.size()) return stored_value();
    if (kind == NumberFormatKind::date_time) {
      // A 1904 workbook counts from 1904-01-01, so its serial 0 becomes 1462, which is that date
      // in the 1900 system. Durations below are spans without a start date and are not shifted.
      return made(date_time_serial_text(date1904_ ? number + kDate1904Offset : number));
    }
    if (kind == NumberFormatKind::duration) return made(duration_serial_text(number));
    return made(number_text(number));
  }

  void store_cell() {
    const auto [text, lasting] = cell_text();
    // Empty cells are not stored and do not count towards the limits, so a sheet with much
    // formatting and few values still fits.
    if (text.empty()) return;
    // Tested before any resize, since one cell with a far reference could otherwise make the grid
    // allocate a huge number of rows or columns.
    if (cell_row_ >= kMaxSheetRows || cell_column_ >= kMaxSheetColumns || cells_ + 1 > kMaxSheetCells ||
        text_bytes_ + text.size() > kMaxSheetTextBytes) {
      // The flag lets read_sheet_rows tell a sheet over the limits from broken XML, since both
      // reach it as an error from read_xml_entry.
      too_big_ = true;
      failure = "too big";
      return;
    }
    ++cells_;
    text_bytes_ += text.size();
    // Rows only grow, so cells may arrive in any order. Rows that are skipped stay empty and are
    // dropped in read_sheet_rows.
    if (rows.size() <= cell_row_) rows.resize(cell_row_ + 1);
    auto& row = rows[cell_row_];
    // A new row gets room for as many cells as the row before it held: rows
    // of a table are alike, and one wide row must not widen all after it.
    if (row.empty()) row.reserve(std::max<std::size_t>(cell_column_ + 1, cells_last_row_ != 0 ? cells_last_row_ : 8));
    // Columns skipped between two cells become empty views, which keeps later cells in their true
    // column.
    if (row.size() <= cell_column_) row.resize(cell_column_ + 1);
    // Lasting texts are stored as views without a copy, so a shared string used by thousands of
    // cells is held once. Others live in `scratch_` and must move to the arena.
    row[cell_column_] = lasting ? text : own_texts.keep(text);
    cells_last_row_ = row.size();
  }

  const SharedStrings& shared_strings_;
  const std::vector<NumberFormatKind>& style_kinds_;
  bool date1904_;
  std::size_t row_ = 0;
  bool seen_row_ = false;
  std::size_t next_column_ = 0;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_inline_ = false;
  CellType cell_type_ = CellType::number;
  std::size_t style_ = 0;
  std::size_t cell_row_ = 0;
  std::size_t cell_column_ = 0;
  std::string value_;
  std::string scratch_;
  StringItemText inline_text_;
  std::size_t cells_ = 0;
  std::size_t text_bytes_ = 0;
  std::size_t cells_last_row_ = 0;
  bool too_big_ = false;
};

}  // namespace

// Loads what all sheets share and leaves their cells to read_sheet_rows. That call reads through
// `archive_`, so the archive must outlive the workbook.
Result<XlsxWorkbook> XlsxWorkbook::open(const XlsxArchive& archive) {
  XlsxWorkbook workbook(archive);
  QN_TRY(auto package_rels, read_relationships(archive, ""));
  // The usual path serves as the default when the package relationships are missing or do not name
  // a workbook.
  std::string workbook_part = "xl/workbook.xml";
  for (const auto& rel : package_rels) {
    if (rel.has_type("/officeDocument")) workbook_part = resolve_target("", rel.target);
  }
  const auto workbook_index = archive.find(workbook_part);
  if (!workbook_index) return fail(open_failed(fmt::format("缺少 {}", workbook_part)));
  WorkbookHandler handler;
  if (auto error = read_xml_entry(archive, *workbook_index, handler)) return fail(open_failed(*error));
  workbook.date1904_ = handler.date1904;

  QN_TRY(auto rels, read_relationships(archive, workbook_part));
  const std::string base = directory_of(workbook_part);
  // Defaults beside the workbook part, replaced when a relationship names another place.
  std::string shared_strings_part = base + "sharedStrings.xml";
  std::string styles_part = base + "styles.xml";
  for (const auto& rel : rels) {
    if (rel.has_type("/sharedStrings")) shared_strings_part = resolve_target(base, rel.target);
    if (rel.has_type("/styles")) styles_part = resolve_target(base, rel.target);
  }
  for (const auto& sheet : handler.sheets) {
    for (const auto& rel : rels) {
      // A sheet whose id leads to another kind of part, such as a chart sheet, has no cells and is
      // left out of the list.
      if (rel.id == sheet.relationship && rel.has_type("/worksheet")) {
        workbook.worksheets_.push_back(WorksheetInfo{sheet.name, resolve_target(base, rel.target), sheet.hidden});
      }
    }
  }
  // Both this part and the styles are optional. Without shared strings, cells that refer to them
  // come out empty; without styles, numbers are written as plain numbers.
  if (const auto index = archive.find(shared_strings_part)) {
    SharedStringsHandler strings;
    if (auto error = read_xml_entry(archive, *index, strings)) return fail(open_failed(*error));
    workbook.shared_strings_ = std::move(strings.strings);
    workbook.shared_strings_.shrink_to_fit();
  }
  if (const auto index = archive.find(styles_part)) {
    StylesHandler styles;
    if (auto error = read_xml_entry(archive, *index, styles)) return fail(open_failed(*error));
    for (int id : styles.cell_format_ids) {
      // A format defined in the file goes before the built-in meaning of the same id. The results
      // are pushed in style order, so a cell's `s` value indexes `style_kinds_` directly.
      const auto custom = styles.custom_formats.find(id);
      workbook.style_kinds_.push_back(custom != styles.custom_formats.end() ? custom->second
                                                                            : builtin_number_format_kind(id));
    }
  }
  return workbook;
}

// Parses the sheet afresh on each call. The rows view either `own_texts`, which travels with them,
// or the workbook's shared strings, so the workbook must outlive the result.
Result<SheetRows> XlsxWorkbook::read_sheet_rows(const WorksheetInfo& sheet) const {
  const auto index = archive_->find(sheet.part);
  if (!index) {
    return fail(AppError::invalid_input(
        fmt::format("读取工作表「{}」失败：{}", sheet.name, fmt::format("缺少 {}", sheet.part))));
  }
  SheetHandler handler(shared_strings_, style_kinds_, date1904_);
  if (auto error = read_xml_entry(*archive_, *index, handler)) {
    if (handler.too_big()) return fail(sheet_too_big());
    return fail(AppError::invalid_input(fmt::format("解析工作表「{}」失败：{}", sheet.name, *error)));
  }
  SheetRows sheet_rows;
  // Moving the arena keeps the views in the rows valid, because its blocks stay where they are and
  // only their owner changes.
  sheet_rows.own_texts = std::move(handler.own_texts);
  auto& rows = sheet_rows.rows;
  // Counts the non-empty rows first, so that a sheet with large gaps does not reserve room for
  // them.
  rows.reserve(static_cast<std::size_t>(
      std::count_if(handler.rows.begin(), handler.rows.end(), [](const auto& cells) { return !cells.empty(); })));
  for (std::size_t r = 0; r < handler.rows.size(); ++r) {
    if (handler.rows[r].empty()) continue;
    // Carries the 1-based number shown in the spreadsheet, which stays right when empty rows are
    // dropped: values in rows 1 and 5 give two entries numbered 1 and 5.
    rows.push_back(TableRowView{r + 1, std::move(handler.rows[r])});
  }
  return sheet_rows;
}

}  // namespace quarnelle::storyboard_import
