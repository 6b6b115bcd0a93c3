#pragma once
// What the files behind product_csv.h share, and nothing else includes: the
// columns a header can name, the import's draft limit, the choice between a
// file and pasted text, and the builder that turns data rows into drafts.
//
// Contract: column_for_header matches a header cell by its normalised key
// (normalize_header_key) against each column's aliases, first column first.
// select_source returns the text to parse with the file's encoding name (none
// for pasted text), or an InvalidInput error when there is nothing, or both,
// to read. A DraftBuilder writes into the preview it is given, which must
// outlive it: each added row bumps total_rows, adds or extends the draft with
// the row's product name (a row without one extends the previous draft) and
// appends a warning per problem, tagged with the row's line.
// Only select_source touches the disk (it reads the named file); a
// DraftBuilder is used by one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "services/import_text/delimited_text.h"
#include "services/products/product_csv.h"
#include "shared/app_error.h"

namespace quarnelle::product_csv_detail {

constexpr std::size_t kMaxDraftsPerImport = 1000;

enum class Column {
  Name,
  Brand,
  Category,
  RiskLevel,
  PriceText,
  Tone,
  LinkText,
  LicenseNote,
  Specs,
  ForbiddenWords,
  Hashtags,
  Point,
  Evidence,
  Kind,
  Count
};

// The column each header names, or none.
std::optional<Column> column_for_header(std::string_view header);

// The InvalidInput error with `message`.
inline AppError invalid(std::string message) { return AppError::invalid_input(std::move(message)); }

// The text to parse and its encoding (none for pasted text).
Result<std::pair<std::string, std::optional<std::string>>> select_source(const ProductCsvRequest& request);

// Reads rows into drafts, merging rows by product name.
class DraftBuilder {
 public:
  DraftBuilder(std::array<std::optional<std::size_t>, static_cast<std::size_t>(Column::Count)> columns,
               ProductCsvPreview& preview)
      : columns_(columns), preview_(preview) {}

  void add_row(const storyboard_import::TableRow& row);

 private:
  std::string cell(const storyboard_import::TableRow& row, Column column) const;
  std::size_t draft_named(const std::string& name);
  void add_points(ProductDraft& draft, const std::string& cell_text, std::int64_t line,
                  const storyboard_import::TableRow& row);
  void warn(std::int64_t row, std::string message);

  std::array<std::optional<std::size_t>, static_cast<std::size_t>(Column::Count)> columns_;
  ProductCsvPreview& preview_;
  std::unordered_map<std::string, std::size_t> draft_by_lowered_name_;
  std::optional<std::size_t> current_;
};

}  // namespace quarnelle::product_csv_detail
