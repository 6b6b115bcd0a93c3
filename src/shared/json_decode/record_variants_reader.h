#pragma once
// The strict reader of a record with a variant table (record_variants.h),
// with RecordReader's texts (record_reader.h): the tag first (absent or not
// text fails as a required field does), then the chosen variant's fields; an
// unknown tag fails with "unknown variant `{}`, expected ..." naming the
// variants in table order.
//
//   DecodeResult<MaterialScope> decode_record(const nlohmann::ordered_json& v, RecordTag<MaterialScope>) {
//     return read_record_variants<MaterialScope>(v);
//   }

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/decode_result.h"
#include "shared/json_decode/record_reader.h"
#include "shared/record_variants.h"

namespace quarnelle {

template <HasRecordVariants R>
DecodeResult<R> read_record_variants(const nlohmann::ordered_json& value) {
  using Table = RecordVariants<R>;
  RecordReader reader(value, Table::name);
  std::string tag;
  reader.required(Table::tag_key, tag);
  if (!reader.ok()) return reader.finish(R{});
  R record;
  bool known = false;
  std::vector<std::string_view> tags;
  for_each_variant<R>([&](const auto& variant) {
    tags.push_back(variant.tag);
    if (known || variant.tag != tag) return;
    known = true;
    record.*Table::tag_member = variant.value;
    for_each_variant_field(variant, [&](const auto& field) { reader.required(field.key, field.of(record)); });
  });
  if (!known) return std::unexpected(unknown_variant_detail(tag, tags));
  return reader.finish(std::move(record));
}

}  // namespace quarnelle
