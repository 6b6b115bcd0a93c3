#include "services/products/point_input.h"

#include <fmt/format.h>

#include "services/text_rules/normalize.h"
#include "services/text_rules/text_chars.h"
#include "services/text_rules/text_rules.h"
#include "shared/unicode.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {
namespace {

constexpr std::size_t kEvidenceMaxChars = 500;

bool is_trailing_stop(std::string_view key_end) {
  for (std::string_view stop : {"。", ".", "!", ";", ",", "、", "~"}) {
    if (key_end.ends_with(stop)) return true;
  }
  return false;
}

}  // namespace

ProductPointInput sanitize_point_input(const ProductPointInput& input) {
  ProductPointInput out = input;
  out.text = std::string(trim_unicode_whitespace(strip_invisible_chars(input.text)));
  out.evidence = strip_invisible_chars(input.evidence);
  return out;
}

Status validate_point_input(const ProductPointInput& input) {
  if (compliance::is_blank_for_match(input.text)) return fail(AppError::invalid_input("卖点内容不能为空"));
  QN_CHECK(check_no_nul("卖点", input.text));
  QN_CHECK(check_no_nul("卖点依据", input.evidence));
  QN_CHECK(check_text_length("卖点", input.text, kPointTextMaxChars));
  QN_CHECK(check_text_length("卖点依据", input.evidence, kEvidenceMaxChars));
  if (input.kind && *input.kind != "feature" && *input.kind != "benefit" && *input.kind != "proof" &&
      *input.kind != "offer") {
    return fail(AppError::invalid_input(
        fmt::format("卖点类型「{}」无效，只能是 {}", *input.kind, "feature / benefit / proof / offer")));
  }
  return {};
}

std::string point_dedupe_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = compliance::next_utf8_char(text, pos);
    if (c == 0x3000) c = 0x20;
    if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
    if (compliance::is_ignorable_char(c)) continue;
    append_lower_case(key, c);
  }
  while (!key.empty() && is_trailing_stop(key)) {
    key.resize(key.size() - (key.ends_with("。") || key.ends_with("、") ? 3 : 1));
  }
  return key;
}

DecodeResult<ProductPointInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductPointInput>) {
  return read_record_fields<ProductPointInput>(value);
}

}  // namespace quarnelle
