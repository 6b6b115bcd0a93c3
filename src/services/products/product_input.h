#pragma once
// `ProductInput`, the record of a product as the user gives it (create and
// update, CSV drafts, package import, the RPC product tool), and the rules it
// passes before it is stored: sanitise first, validate the sanitised copy,
// store that copy.

#include <optional>
#include <string>
#include <vector>

#include "services/products/product_records.h"
#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::size_t kMaxProducts = 1000;

struct ProductInput {
  std::string name;
  std::optional<std::string> brand;
  std::optional<std::string> category;
  std::optional<std::string> risk_level;
  std::optional<std::string> price_text;
  std::optional<std::vector<ProductSpec>> specs;
  std::optional<std::string> tone;
  std::optional<std::vector<std::string>> forbidden_words;
  std::optional<std::string> link_text;
  std::optional<std::vector<std::string>> title_candidates;
  std::optional<std::vector<std::string>> hashtags;
  std::optional<std::string> license_note;
  std::optional<std::string> voice_id;
  std::optional<std::string> voice_style;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductInput, field("name", &R::name), field("brand", &R::brand),
                 field("category", &R::category), field("risk_level", &R::risk_level),
                 field("price_text", &R::price_text), field("specs", &R::specs), field("tone", &R::tone),
                 field("forbidden_words", &R::forbidden_words), field("link_text", &R::link_text),
                 field("title_candidates", &R::title_candidates), field("hashtags", &R::hashtags),
                 field("license_note", &R::license_note), field("voice_id", &R::voice_id),
                 field("voice_style", &R::voice_style));

namespace quarnelle {

DecodeResult<ProductInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductInput>);

// Invisible characters stripped from every text, list item and spec; the name
// is also trimmed; risk_level is copied as it is.
ProductInput sanitize_product_input(const ProductInput& input);

// The checks in their fixed order; the first failure is answered
// (InvalidInput with the user's message).
Status validate_product_input(const ProductInput& input);

}  // namespace quarnelle
