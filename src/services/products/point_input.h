#pragma once
// `ProductPointInput`, a selling point as the user gives it, its sanitising
// and validation, and the duplicate key that decides when two points say the
// same thing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"
#include "shared/json_decode/decode_result.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::size_t kMaxPointsPerProduct = 100;
inline constexpr std::size_t kPointTextMaxChars = 200;

struct ProductPointInput {
  std::string text;
  std::optional<std::string> evidence;
  std::optional<std::string> kind;
  std::optional<std::int64_t> order_index;
  std::optional<bool> enabled;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ProductPointInput, field("text", &R::text), field("evidence", &R::evidence),
                 field("kind", &R::kind), field("order_index", &R::order_index), field("enabled", &R::enabled));

namespace quarnelle {

DecodeResult<ProductPointInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointInput>);

// Text stripped and trimmed; evidence stripped only.
ProductPointInput sanitize_point_input(const ProductPointInput& input);
// Blank text, NUL, lengths (200 / 500 characters) and kind, in this order.
Status validate_point_input(const ProductPointInput& input);

// Full-width forms folded to ASCII (U+3000 to a space), ignorable characters
// (spaces included) dropped, the rest lower-cased, then trailing 。.!;,、~
// removed.
std::string point_dedupe_key(std::string_view text);

}  // namespace quarnelle
