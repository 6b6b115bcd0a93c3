#pragma once
// What a bound command takes and answers, described from its C++ types, so the
// front end's typed command catalogue is generated from the registry itself
// (web/tools/command_catalogue.cpp) and cannot drift from it.
//
// A type is described by a small kind text:
//   "integer" "number" "text" "flag" "json"   scalars and free JSON
//   "list<K>" "optional<K>" "map<K>"           containers of another kind
//   "oneof<K1,K2>"                              one of several kinds (std::variant)
//   "record:Name"                               a record (struct) by its C++ name
//   "null"                                      a body that answers nothing
// A record answer also carries its members: from its field table
// (shared/record_fields.h) where it has one, which is what its JSON forms are
// written from; else a sample, the JSON of a default-made value, so the
// generator can still write the member names and JSON types it answers.
// A record argument carries the members its field table reads: every field,
// input-only ones too, and whether the call may leave it out; a record
// argument without a table has no members and stays untyped; one with a
// variant table (shared/record_variants.h) carries each variant's members.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/json_decode/value_decoders.h"
#include "shared/record_fields.h"
#include "shared/record_variants.h"

namespace quarnelle {

struct ArgumentSignature {
  std::string key;
  std::string kind;
  bool optional = false;  // absent or null is allowed
};

struct RecordMember {
  std::string key;
  std::string kind;
  // An answer's member: an absent optional is left out, not null. An
  // argument's member: the caller may leave it out.
  bool may_be_left_out = false;
};

// Which way a record travels: answered by a command (written from its table)
// or taken as an argument (read through its table).
enum class RecordUse { answer, argument };

struct RecordVariantMembers {
  std::string tag;
  std::vector<RecordMember> members;
};

struct RecordSample {
  std::string name;
  nlohmann::ordered_json json;  // a default-made value as the command answers it
  // The members from the record's field table, in order (empty: none).
  std::vector<RecordMember> members;
  RecordUse use = RecordUse::answer;
  // A record of variants: its tag's key and each variant (empty: none).
  std::string tag_key{};
  std::vector<RecordVariantMembers> variants{};
};

struct CommandSignature {
  std::vector<ArgumentSignature> arguments;
  std::string result_kind = "json";
  // Samples of every record kind named in result_kind (outermost first).
  std::vector<RecordSample> result_records;
  // The members of every record kind named in the arguments' kinds.
  std::vector<RecordSample> argument_records;
};

namespace signature_detail {

// "quarnelle::ChapterInput" from the compiler's own spelling of the type.
template <class T>
std::string type_name() {
  std::string_view pretty = __PRETTY_FUNCTION__;
  const auto start = pretty.find("T = ");
  if (start == std::string_view::npos) return "unknown";
  pretty.remove_prefix(start + 4);
  pretty = pretty.substr(0, pretty.find_first_of(";]"));
  if (const auto colon = pretty.rfind("::"); colon != std::string_view::npos) pretty.remove_prefix(colon + 2);
  return std::string(pretty);
}

template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
struct is_json : std::false_type {};
template <>
struct is_json<nlohmann::json> : std::true_type {};
template <>
struct is_json<nlohmann::ordered_json> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

template <class T>
concept json_convertible = requires(const T& value) {
  nlohmann::ordered_json(value);
};

}  // namespace signature_detail

// The kind text of T; record kinds found on the way get a sample in `records`:
// for an answer when they have a field table or can be made by default and
// written as JSON, for an argument when they have a field table.
template <class T>
std::string describe_kind(std::vector<RecordSample>* records = nullptr, RecordUse use = RecordUse::answer) {
  using namespace signature_detail;
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<Plain> || std::is_same_v<Plain, std::nullptr_t>) {
    return "null";
  } else if constexpr (std::is_same_v<Plain, bool>) {
    return "flag";
  } else if constexpr (std::is_integral_v<Plain>) {
    return "integer";
  } else if constexpr (std::is_floating_point_v<Plain>) {
    return "number";
  } else if constexpr (std::is_same_v<Plain, std::string> || std::is_same_v<Plain, std::string_view>) {
    return "text";
  } else if constexpr (is_json<Plain>::value) {
    return "json";
  } else if constexpr (is_optional<Plain>::value) {
    return "optional<" + describe_kind<typename Plain::value_type>(records, use) + ">";
  } else if constexpr (is_vector<Plain>::value) {
    return "list<" + describe_kind<typename Plain::value_type>(records, use) + ">";
  } else if constexpr (is_string_map<Plain>::value) {
    return "map<" + describe_kind<typename Plain::mapped_type>(records, use) + ">";
  } else if constexpr (std::is_enum_v<Plain>) {
    return "text";
  } else if constexpr (is_variant<Plain>::value) {
    return [&]<class... Alternatives>(std::type_identity<std::variant<Alternatives...>>) {
      std::string kinds;
      ((kinds += (kinds.empty() ? "" : ",") + describe_kind<Alternatives>(records, use)), ...);
      return "oneof<" + kinds + ">";
    }(std::type_identity<Plain>{});
  } else {
    std::string name = type_name<Plain>();
    if constexpr (HasRecordVariants<Plain>) {
      // The table says how the record is read, not how it is written.
      if (records != nullptr && use == RecordUse::argument) {
        const std::size_t at = records->size();
        records->push_back({name, nullptr, {}, use, std::string(RecordVariants<Plain>::tag_key)});
        std::vector<RecordVariantMembers> variants;
        for_each_variant<Plain>([&](const auto& variant) {
          RecordVariantMembers described{std::string(variant.tag), {}};
          for_each_variant_field(variant, [&](const auto& field) {
            using Member = typename std::remove_cvref_t<decltype(field)>::Member;
            described.members.push_back(
                {std::string(field.key), describe_kind<Member>(records, use), is_optional<Member>::value});
          });
          variants.push_back(std::move(described));
        });
        (*records)[at].variants = std::move(variants);
      }
    } else if constexpr (HasRecordFields<Plain>) {
      if (records != nullptr) {
        const std::size_t at = records->size();
        records->push_back({name, nullptr, {}, use});
        std::vector<RecordMember> members;
        for_each_field<Plain>([&](const auto& field) {
          using Member = typename std::remove_cvref_t<decltype(field)>::Member;
          if constexpr (is_written_member<std::remove_cvref_t<decltype(field)>>) {
            // Written, never read.
            if (use == RecordUse::answer) {
              members.push_back({std::string(field.key), describe_kind<Member>(records, use), false});
            }
            return;
          } else {
            if (use == RecordUse::argument) {
              // Read with the strict reader: a defaulted field, or an optional
              // one, may be absent.
              members.push_back({std::string(field.key), describe_kind<Member>(records, use),
                                 field.presence == FieldPresence::defaulted || is_optional<Member>::value});
              return;
            }
            if (field.writing == FieldWriting::never) return;
            members.push_back({std::string(field.key), describe_kind<Member>(records, use),
                               field.writing == FieldWriting::omitted_when_absent || field.omitted_if != nullptr});
          }
        });
        (*records)[at].members = std::move(members);
      }
    } else if constexpr (std::is_default_constructible_v<Plain> && json_convertible<Plain>) {
      if (records != nullptr && use == RecordUse::answer) {
        try {
          records->push_back({name, nlohmann::ordered_json(Plain{}), {}, use});
        } catch (const nlohmann::json::exception&) {
          // A record whose default value cannot be written stays untyped.
        }
      }
    }
    return "record:" + name;
  }
}

}  // namespace quarnelle
