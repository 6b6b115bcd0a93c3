#pragma once
// Bringing a product list from a spreadsheet or a shop back office into the
// catalogue: a preview that reads CSV, TSV or text (a file or pasted text)
// into product drafts with one warning per problem and stores nothing, and an
// import that stores the confirmed drafts with their points, all or nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "services/products/point_input.h"
#include "services/products/product_input.h"
#include "services/products/product_records.h"
#include "services/import_text/delimited_text.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_text_writer.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ProductCsvRequest {
  std::optional<std::string> file_path;
  std::optional<std::string> text;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductCsvRequest, field("file_path", &R::file_path), field("text", &R::text));

namespace quarnelle {

DecodeResult<ProductCsvRequest> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductCsvRequest>);

struct ProductPointDraft {
  std::string text;
  std::string evidence;
  // "feature", "benefit", "proof", "offer" or empty (the default kind).
  std::string kind;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductPointDraft, field("text", &R::text).defaulted(),
                 field("evidence", &R::evidence).defaulted(), field("kind", &R::kind).defaulted());

namespace quarnelle {

DecodeResult<ProductPointDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointDraft>);

struct ProductDraft {
  std::string name;
  std::string brand;
  std::string category;
  std::string risk_level;
  std::string price_text;
  std::string tone;
  std::string link_text;
  std::string license_note;
  std::vector<ProductSpec> specs;
  std::vector<std::string> forbidden_words;
  std::vector<std::string> hashtags;
  std::vector<ProductPointDraft> points;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductDraft, field("name", &R::name).defaulted(), field("brand", &R::brand).defaulted(),
                 field("category", &R::category).defaulted(), field("risk_level", &R::risk_level).defaulted(),
                 field("price_text", &R::price_text).defaulted(), field("tone", &R::tone).defaulted(),
                 field("link_text", &R::link_text).defaulted(), field("license_note", &R::license_note).defaulted(),
                 field("specs", &R::specs).defaulted(), field("forbidden_words", &R::forbidden_words).defaulted(),
                 field("hashtags", &R::hashtags).defaulted(), field("points", &R::points).defaulted());

namespace quarnelle {

DecodeResult<ProductDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductDraft>);

struct ProductImportWarning {
  // The line at which the row starts; 0 for the whole input.
  std::int64_t row = 0;
  std::string message;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductImportWarning, field("row", &R::row), field("message", &R::message));

namespace quarnelle {

struct ProductCsvPreview {
  // Null for pasted text.
  std::optional<std::string> encoding;
  std::vector<std::string> headers;
  std::vector<ProductDraft> products;
  std::vector<ProductImportWarning> warnings;
  std::int64_t total_rows = 0;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductCsvPreview, field("encoding", &R::encoding), field("headers", &R::headers),
                 field("products", &R::products), field("warnings", &R::warnings), field("total_rows", &R::total_rows));

namespace quarnelle {

struct ProductImportResult {
  std::int64_t products = 0;
  std::int64_t points = 0;
  std::vector<std::int64_t> product_ids;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductImportResult, field("products", &R::products), field("points", &R::points),
                 field("product_ids", &R::product_ids));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ProductPointDraft& draft);
void to_json(nlohmann::ordered_json& out, const ProductDraft& draft);
void to_json(nlohmann::ordered_json& out, const ProductImportWarning& warning);
void to_json(nlohmann::ordered_json& out, const ProductCsvPreview& preview);
void to_json(nlohmann::ordered_json& out, const ProductImportResult& result);
// The same records as JSON text, for calls that take their answer as text:
// the same members in the same order.
void write_json(JsonTextWriter& out, const ProductPointDraft& draft);
void write_json(JsonTextWriter& out, const ProductDraft& draft);
void write_json(JsonTextWriter& out, const ProductImportWarning& warning);
void write_json(JsonTextWriter& out, const ProductCsvPreview& preview);
void write_json(JsonTextWriter& out, const ProductImportResult& result);

// The file's encoding name and text (csv, tsv or txt; checks and decoding of
// the storyboard import).
Result<std::pair<std::string, std::string>> read_products_csv_text(const std::string& path);

// The non-blank rows of a parsed table, one by one.
class DataRowCursor {
 public:
  explicit DataRowCursor(const std::vector<storyboard_import::TableRow>& rows) : rows_(rows) {}
  const storyboard_import::TableRow* next_data_row();

 private:
  const std::vector<storyboard_import::TableRow>& rows_;
  std::size_t index_ = 0;
};

Result<ProductCsvPreview> parse_products_csv(const ProductCsvRequest& request);

struct CheckedProductDraft {
  ProductInput product;
  std::vector<ProductPointInput> points;
};
// The draft as a sanitised, validated input with its points (at most 100, no
// two with one duplicate key).
Result<CheckedProductDraft> draft_to_product_input(const ProductDraft& draft);

// Stores every product with its points in one transaction; per product, the
// new product id and point ids.
Result<std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>> insert_products_with_points(
    database::Database& db, const std::vector<CheckedProductDraft>& products);

Result<ProductImportResult> import_products(AppState& state, const std::vector<ProductDraft>& drafts);

// An InvalidInput failure becomes InvalidInput "{label}：{message}"; any other
// error is returned unchanged.
AppError prefix_invalid_input(std::string_view label, AppError error);

}  // namespace quarnelle
