#pragma once
// The one strict JSON reader for input the program reads strictly (package
// manifests, command and tool arguments, AI drafts, release manifests).
//
// Contract:
// - Exactly one JSON value (RFC 8259) in UTF-8, surrounded only by white space.
//   A leading byte order mark is a syntax error at line 1 column 1.
// - A key given twice in one object is refused (unless the options tolerate
//   it); nesting deeper than `max_depth` arrays/objects (default 256), and
//   more than `max_values` values (default: no cap), are refused.
// - Building the tree takes time linear in the size of the text, however many
//   members an object has.
// - Objects keep their members in document order (`nlohmann::ordered_json`).
// - Numbers keep their lexical kind: `3` is an integer, `3.0` and `3e0` are
//   floating point (never integers), integers above the signed 64-bit range
//   are unsigned.
// - Every failure is AppError::json with a message followed by the position,
//   e.g. `duplicate key "a" at line 3 column 7`. Lines count from 1; the
//   column is the number of characters (Unicode scalar values) of that line up
//   to and including the last character read. A text of the input that a
//   message quotes keeps its first 40 characters, then "…".
//
// The typed readers below accept a value only when its JSON type is exactly
// the wanted one, with messages such as `invalid type: string "3", expected
// i64` or `invalid value: integer 9223372036854775808, expected i64`.
//
// Thread-safety: all functions are pure; a parsed document may be read from
// several threads at once.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/app_error.h"

namespace quarnelle {

struct StrictJsonOptions {
  std::size_t max_depth = 256;
  // Values of the whole text (every array element, member value and the
  // top-level value; containers count too); more is refused. Unset: no cap
  // beyond the text's own size.
  std::size_t max_values = std::numeric_limits<std::size_t>::max();
  // Which keys may be given twice in one object, asked with the key and the
  // depth of its object (1 for the top-level object). A tolerated repeat
  // keeps the last value, in the place of the first. Unset: none. Ignored by
  // parse_strict_json_document, whose positions need every value once.
  std::function<bool(std::size_t depth, std::string_view key)> tolerate_repeated_key;
};

// For JSON text stored or passed on as it was written (text columns, a
// provider's `extra`), whose writers allow a key twice: the last one wins.
StrictJsonOptions last_repeated_key_wins();

struct JsonPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const JsonPosition&) const = default;
};

// Input text as an error message may quote it: its first 40 characters (then
// "…"), with broken byte sequences as U+FFFD.
std::string input_excerpt(std::string_view text);

// The description in a JSON library error, without the library's
// "[json.exception.…]" and "parse error at …:" prefixes; the input token the
// message quotes keeps its first 40 characters (then "…"), and a broken byte
// sequence in it becomes U+FFFD.
std::string describe_json_library_error(const nlohmann::detail::exception& error);

// A parsed value together with the position of each value inside it, so that
// decoders can name the place of a type error. Arrays and objects are placed at
// their opening bracket, other values at their last character.
// Move-only: positions are tied to the values' addresses.
class StrictJsonDocument {
 public:
  StrictJsonDocument() = default;
  StrictJsonDocument(StrictJsonDocument&&) = default;
  StrictJsonDocument& operator=(StrictJsonDocument&&) = default;
  StrictJsonDocument(const StrictJsonDocument&) = delete;
  StrictJsonDocument& operator=(const StrictJsonDocument&) = delete;

  const nlohmann::ordered_json& value() const { return value_; }
  // Position of `node`, which must be `value()` or lie inside it.
  std::optional<JsonPosition> position_of(const nlohmann::ordered_json& node) const;

 private:
  friend Result<StrictJsonDocument> parse_strict_json_document(std::string_view,
                                                               const StrictJsonOptions&);
  nlohmann::ordered_json value_;
  JsonPosition root_position_;
  std::unordered_map<const nlohmann::ordered_json*, JsonPosition> positions_;
};

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text,
                                                 const StrictJsonOptions& options = {});
Result<StrictJsonDocument> parse_strict_json_document(std::string_view text,
                                                      const StrictJsonOptions& options = {});

// " at line L column C" when `document` knows `node`, else "".
std::string json_position_suffix(const StrictJsonDocument* document,
                                 const nlohmann::ordered_json& node);

// How a value is named in messages: `integer 3`, `floating point 3.5`,
// `string "3"`, `boolean true`, `null`, `array`, `object` (a string cut to
// 40 characters).
std::string describe_json_value(const nlohmann::ordered_json& value);

// ---- exact-type readers -------------------------------------------------
// `read_json_as<T>` for T = any integer type (bool excluded), double, bool,
// std::string. Integers: only JSON integers whose value fits T. double: any
// JSON number. `document`, when given, adds the value's position to errors.

namespace strict_json_detail {
template <class T>
const char* type_name() {
  if constexpr (std::same_as<T, std::int64_t>) return "i64";
  else if constexpr (std::same_as<T, std::int32_t>) return "i32";
  else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
  else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
  else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
  else if constexpr (std::same_as<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_signed_v<T>) return "a signed integer";
  else return "an unsigned integer";
}
AppError type_error(const nlohmann::ordered_json& value, std::string_view expected,
                    const StrictJsonDocument* document);
AppError range_error(const nlohmann::ordered_json& value, std::string_view expected,
                     const StrictJsonDocument* document);
}  // namespace strict_json_detail

template <class T>
  requires std::integral<T> && (!std::same_as<T, bool>)
Result<T> read_json_integer(const nlohmann::ordered_json& value,
                            const StrictJsonDocument* document = nullptr) {
  const char* expected = strict_json_detail::type_name<T>();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return fail(strict_json_detail::range_error(value, expected, document));
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (std::cmp_less(v, std::numeric_limits<T>::min()) ||
        std::cmp_greater(v, std::numeric_limits<T>::max()))
      return fail(strict_json_detail::range_error(value, expected, document));
    return static_cast<T>(v);
  }
  return fail(strict_json_detail::type_error(value, expected, document));
}

Result<double> read_json_number(const nlohmann::ordered_json& value,
                                const StrictJsonDocument* document = nullptr);
Result<bool> read_json_bool(const nlohmann::ordered_json& value,
                            const StrictJsonDocument* document = nullptr);
Result<std::string> read_json_string(const nlohmann::ordered_json& value,
                                     const StrictJsonDocument* document = nullptr);

template <class T>
Result<T> read_json_as(const nlohmann::ordered_json& value,
                       const StrictJsonDocument* document = nullptr) {
  if constexpr (std::same_as<T, bool>) return read_json_bool(value, document);
  else if constexpr (std::integral<T>) return read_json_integer<T>(value, document);
  else if constexpr (std::same_as<T, double>) return read_json_number(value, document);
  else {
    static_assert(std::same_as<T, std::string>, "read_json_as: unsupported type");
    return read_json_string(value, document);
  }
}

// ---- object members -------------------------------------------------------
// `object` must be a JSON object (check with require_json_object first).

// Fails with `invalid type: ..., expected object` unless `value` is an object.
Status require_json_object(const nlohmann::ordered_json& value,
                           const StrictJsonDocument* document = nullptr);

// The member's value, or nullptr when the key is absent.
const nlohmann::ordered_json* find_json_member(const nlohmann::ordered_json& object,
                                               std::string_view key);

// `missing field "key"` with the object's position.
AppError missing_json_member(const nlohmann::ordered_json& object, std::string_view key,
                             const StrictJsonDocument* document = nullptr);

// Required: absent fails with missing_json_member; null is a type error.
template <class T>
Result<T> read_required_member(const nlohmann::ordered_json& object, std::string_view key,
                               const StrictJsonDocument* document = nullptr) {
  const auto* member = find_json_member(object, key);
  if (!member) return fail(missing_json_member(object, key, document));
  return read_json_as<T>(*member, document);
}

// Optional: absent or null gives std::nullopt.
template <class T>
Result<std::optional<T>> read_optional_member(const nlohmann::ordered_json& object,
                                              std::string_view key,
                                              const StrictJsonDocument* document = nullptr) {
  const auto* member = find_json_member(object, key);
  if (!member || member->is_null()) return std::optional<T>{};
  QN_TRY(T value, read_json_as<T>(*member, document));
  return std::optional<T>{std::move(value)};
}

// Member with a default: absent gives `fallback`; null is a type error.
template <class T>
Result<T> read_member_or(const nlohmann::ordered_json& object, std::string_view key, T fallback,
                         const StrictJsonDocument* document = nullptr) {
  const auto* member = find_json_member(object, key);
  if (!member) return fallback;
  return read_json_as<T>(*member, document);
}

}  // namespace quarnelle
