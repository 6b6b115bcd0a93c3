#pragma once
// Decoding one JSON value as a C++ type. The rules, by type:
//   std::string                 a JSON string (empty allowed)
//   integer types               a JSON integer within the type's range
//                               (3.0, 3.5 and "3" are not integers)
//   double                      any JSON number
//   bool                        true or false
// (the scalars are read by the strict JSON reader's exact-type rules)
//   std::vector<T>              a JSON array of T
//   std::optional<T>            null gives none; else as T
//   nlohmann::ordered_json      any value, untouched
//   records                     whatever the record's decode_record answers
//                               (see decode_result.h and record_reader.h)
// The decoders know nothing of who asks: commands, RPC tools and stored
// columns use the same ones and wrap the detail texts in their own way.
//
// Thread-safety: pure functions.

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/decode_errors.h"
#include "shared/json_decode/decode_result.h"
#include "shared/strict_json.h"

namespace quarnelle {

template <class T>
concept DecodableRecord = requires(const nlohmann::ordered_json& value) {
  { decode_record(value, RecordTag<T>{}) } -> std::same_as<DecodeResult<T>>;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

namespace decode_detail {

// The detail of a scalar read by the strict JSON reader's exact-type rules.
template <class T>
DecodeResult<T> decode_scalar(const nlohmann::ordered_json& value) {
  auto read = read_json_as<T>(value);
  if (!read) return std::unexpected(std::move(read.error().text));
  return std::move(*read);
}

}  // namespace decode_detail

template <class T>
DecodeResult<T> decode_json_value(const nlohmann::ordered_json& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = decode_json_value<typename T::value_type>(value);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, double> || std::is_integral_v<T>) {
    return decode_detail::decode_scalar<T>(value);
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return std::unexpected(invalid_type_detail(value, "an array"));
    T items;
    items.reserve(value.size());
    for (const auto& element : value) {
      auto item = decode_json_value<typename T::value_type>(element);
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  } else {
    static_assert(DecodableRecord<T>, "declare decode_record(const ordered_json&, RecordTag<T>) beside this type");
    return decode_record(value, RecordTag<T>{});
  }
}

// One spelling of a text-valued enumeration.
template <class E>
struct TextVariant {
  std::string_view text;
  E value;
};

// A JSON string naming one of `variants` exactly. Not a string: "invalid
// type: ..., expected {what}"; another text: unknown_variant_detail.
template <class E>
DecodeResult<E> decode_text_variant(const nlohmann::ordered_json& value, std::string_view what,
                                    std::initializer_list<TextVariant<E>> variants) {
  if (!value.is_string()) return std::unexpected(invalid_type_detail(value, what));
  const auto& text = value.get_ref<const std::string&>();
  std::vector<std::string_view> names;
  for (const auto& variant : variants) {
    if (variant.text == text) return variant.value;
    names.push_back(variant.text);
  }
  return std::unexpected(unknown_variant_detail(text, names));
}

}  // namespace quarnelle
