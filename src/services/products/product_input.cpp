#include "services/products/product_input.h"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "services/text_rules/normalize.h"
#include "services/text_rules/text_rules.h"
#include "shared/unicode.h"

#include "shared/json_decode/record_fields_reader.h"

namespace quarnelle {
namespace {

constexpr std::size_t kNameMaxChars = 100;
constexpr std::size_t kShortTextMaxChars = 200;
constexpr std::size_t kLongTextMaxChars = 1000;
constexpr std::size_t kMaxSpecs = 50;
constexpr std::size_t kSpecKeyMaxChars = 50;
constexpr std::size_t kSpecValueMaxChars = 200;

struct LabelledText {
  const char* label;
  const std::optional<std::string>* text;
};

}  // namespace

ProductInput sanitize_product_input(const ProductInput& input) {
  ProductInput out = input;
  // Every text and list by its type, so a field added to the table is
  // sanitised too; the risk level is a word of a fixed list, copied as it is.
  for_each_field<ProductInput>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
      if (field.key != "risk_level") field.of(out) = strip_invisible_chars(field.of(input));
    } else if constexpr (std::is_same_v<Member, std::optional<std::vector<std::string>>>) {
      field.of(out) = sanitize_text_list(field.of(input));
    }
  });
  out.name = std::string(trim_unicode_whitespace(strip_invisible_chars(input.name)));
  if (out.specs) {
    for (auto& spec : *out.specs) {
      spec.key = strip_invisible_chars(spec.key);
      spec.value = strip_invisible_chars(spec.value);
    }
  }
  return out;
}

Status validate_product_input(const ProductInput& input) {
  if (compliance::is_blank_for_match(input.name)) return fail(AppError::invalid_input("商品名称不能为空"));
  QN_CHECK(check_no_nul("商品名称", input.name));
  const LabelledText short_texts[] = {{"品牌", &input.brand},          {"品类", &input.category},
                                      {"价格文案", &input.price_text}, {"品牌语气", &input.tone},
                                      {"固定音色", &input.voice_id},   {"音色风格", &input.voice_style}};
  const LabelledText long_texts[] = {{"商品链接", &input.link_text}, {"授权备注", &input.license_note}};
  // NUL first, in the field order of the record.
  const LabelledText nul_order[] = {short_texts[0], short_texts[1], short_texts[2], short_texts[3],
                                    short_texts[4], short_texts[5], long_texts[0],  long_texts[1]};
  for (const auto& field : nul_order) QN_CHECK(check_no_nul(field.label, *field.text));
  const std::pair<const char*, const std::optional<std::vector<std::string>>*> lists[] = {
      {"禁用词", &input.forbidden_words}, {"标题候选", &input.title_candidates}, {"话题", &input.hashtags}};
  for (const auto& [label, items] : lists) {
    if (!*items) continue;
    for (const auto& item : **items) QN_CHECK(check_no_nul(label, item));
  }
  if (input.specs) {
    for (const auto& spec : *input.specs) {
      QN_CHECK(check_no_nul("参数", spec.key));
      QN_CHECK(check_no_nul("参数", spec.value));
    }
  }
  QN_CHECK(check_text_length("商品名称", input.name, kNameMaxChars));
  if (input.risk_level && *input.risk_level != "normal" && *input.risk_level != "strict") {
    return fail(
        AppError::invalid_input(fmt::format("风险等级「{}」无效，只能是 {}", *input.risk_level, "normal / strict")));
  }
  for (const auto& field : short_texts) QN_CHECK(check_text_length(field.label, *field.text, kShortTextMaxChars));
  for (const auto& field : long_texts) QN_CHECK(check_text_length(field.label, *field.text, kLongTextMaxChars));
  if (input.specs) {
    if (input.specs->size() > kMaxSpecs) {
      return fail(
          AppError::invalid_input(fmt::format("商品参数太多（{} 项，上限 {} 项）", input.specs->size(), kMaxSpecs)));
    }
    for (const auto& spec : *input.specs) {
      QN_CHECK(check_text_length("参数名", spec.key, kSpecKeyMaxChars));
      QN_CHECK(check_text_length("参数值", spec.value, kSpecValueMaxChars));
    }
  }
  if (input.forbidden_words) QN_CHECK(check_text_list_limits("禁用词", *input.forbidden_words, 200, 50));
  if (input.title_candidates) QN_CHECK(check_text_list_limits("标题候选", *input.title_candidates, 50, 100));
  if (input.hashtags) QN_CHECK(check_text_list_limits("话题", *input.hashtags, 50, 50));
  return {};
}

DecodeResult<ProductInput> decode_record(const nlohmann::ordered_json& value, RecordTag<ProductInput>) {
  return read_record_fields<ProductInput>(value);
}

}  // namespace quarnelle
