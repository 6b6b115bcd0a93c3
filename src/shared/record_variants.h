#pragma once
// A record that is one of several variants, told apart by a tag member: the
// tag's text chooses the variant, and each variant names the fields it has
// beside the tag. Written once beside the record, at global scope, like a
// field table (record_fields.h):
//
//   QN_RECORD_VARIANTS(quarnelle::MaterialScope, "kind", kind,
//                      variant("all", R::Kind::All),
//                      variant("product", R::Kind::Product, field("product_id", &R::product_id)));
//
// Its strict reader (json_decode/record_variants_reader.h) and the front
// end's TypeScript type of it (a union of the variants) are derived from the
// table. A variant's field reads as a field table's required one: absent
// fails with `missing field "{}"`, an std::optional member reads as none.
// Two variants may name one member under different keys (a scope's id is
// `project_id` in one, `chapter_id` in another).
//
// Thread-safety: tables are constant data.

#include <string_view>
#include <tuple>

#include "shared/record_fields.h"

namespace quarnelle {

template <class Tag, class... Fields>
struct VariantSpec {
  std::string_view tag;
  Tag value;  // what the record's tag member holds for this variant
  std::tuple<Fields...> fields;
};

template <class Tag, class... Fields>
constexpr VariantSpec<Tag, Fields...> variant(std::string_view tag, Tag value, Fields... fields) {
  return VariantSpec<Tag, Fields...>{tag, value, std::tuple{fields...}};
}

// Specialised beside each record (QN_RECORD_VARIANTS).
template <class R>
struct RecordVariants;

#define QN_RECORD_VARIANTS(Type, TagKey, TagMember, ...)                                \
  template <>                                                                           \
  struct quarnelle::RecordVariants<Type> {                                              \
    using R = Type;                                                                     \
    static constexpr std::string_view name = ::quarnelle::unqualified_type_name(#Type); \
    static constexpr std::string_view tag_key = TagKey;                                 \
    static constexpr auto tag_member = &R::TagMember;                                   \
    static constexpr auto variants = std::tuple{__VA_ARGS__};                           \
  }

template <class R>
concept HasRecordVariants = requires {
  { RecordVariants<R>::name } -> std::convertible_to<std::string_view>;
  RecordVariants<R>::variants;
};

// Calls visit(variant) for each variant of R, in table order.
template <HasRecordVariants R, class Visit>
constexpr void for_each_variant(Visit&& visit) {
  std::apply([&](const auto&... variants) { (visit(variants), ...); }, RecordVariants<R>::variants);
}

// Calls visit(field) for each field of one variant, in its order.
template <class Variant, class Visit>
constexpr void for_each_variant_field(const Variant& variant, Visit&& visit) {
  std::apply([&](const auto&... fields) { (visit(fields), ...); }, variant.fields);
}

}  // namespace quarnelle
