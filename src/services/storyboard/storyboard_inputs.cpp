#include "services/storyboard/storyboard_inputs.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "shared/json_decode/record_fields_reader.h"
#include "shared/json_decode/record_reader.h"
#include "shared/record_json.h"
#include "shared/unicode.h"

namespace quarnelle {

DecodeResult<StoryboardShotInput> decode_record(const nlohmann::ordered_json& value, RecordTag<StoryboardShotInput>) {
  return read_record_fields<StoryboardShotInput>(value);
}

// The draft's ids are read leniently, which the table's reader does not do,
// so the fields are read here one by one in table order: the texts and the
// list as the table's reader reads them, the ids after them when those read.
DecodeResult<ShotDraft> decode_record(const nlohmann::ordered_json& value, RecordTag<ShotDraft>) {
  RecordReader reader(value, "ShotDraft", record_fields_detail::field_keys<ShotDraft>(), ShortArrays::Allowed);
  ShotDraft d;
  for_each_field<ShotDraft>([&](const auto& field) {
    using Member = typename std::remove_cvref_t<decltype(field)>::Member;
    if constexpr (std::is_same_v<Member, std::optional<std::int64_t>>) {
      if (!reader.ok()) return;
      if (const auto* id = reader.find(field.key)) field.of(d) = lenient_i64_from_value(*id);
    } else {
      reader.defaulted(field.key, field.of(d));
    }
  });
  return reader.finish(std::move(d));
}

void to_json(nlohmann::ordered_json& out, const ShotDraft& d) { write_record_json(out, d); }

void write_json(JsonTextWriter& out, const ShotDraft& d) { write_record_text(out, d); }

std::optional<std::int64_t> lenient_i64_from_value(const nlohmann::ordered_json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsigned_value = value.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsigned_value);
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(value.get_ref<const std::string&>());
  // from_chars takes a leading "-" but not "+".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return parsed;
}

}  // namespace quarnelle
