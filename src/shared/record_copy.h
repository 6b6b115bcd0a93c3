#pragma once
// One record made from another by their field tables (record_fields.h): each
// field of the target takes the source's field of the same name, so a member
// added to both tables is carried without another edit. A target member that
// is an optional of the source's type takes the value as given; fields the
// source lacks keep their defaults; source fields the target lacks are not
// read. Two fields of one name whose types do not match do not compile.
//
//   ProductInput input = record_from_fields<ProductInput>(stored_product);
//
// `fields_carried<From, To>(set_apart)` says whether every field of From but
// those set apart has a field of the same name in To, for a static_assert
// beside a copy whose source must not hold a member the copy loses.
//
// Thread-safety: pure.

#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "shared/record_fields.h"

namespace quarnelle {

namespace record_copy_detail {

template <class To, class From>
void assign(To& to, const From& from) {
  if constexpr (std::is_assignable_v<To&, const From&>) {
    to = from;
  } else {
    static_assert(std::is_assignable_v<To&, const From&>,
                  "two fields of one name hold types that do not assign: give one of them another name");
  }
}

}  // namespace record_copy_detail

template <HasRecordFields From, HasRecordFields To>
constexpr bool fields_carried(std::initializer_list<std::string_view> set_apart = {}) {
  return all_fields<From>([&](const auto& from_field) {
    for (std::string_view name : set_apart)
      if (from_field.key == name) return true;
    return !all_fields<To>([&](const auto& to_field) { return to_field.key != from_field.key; });
  });
}

template <HasRecordFields To, HasRecordFields From>
To record_from_fields(const From& source) {
  To target;
  all_field_positions<To>([&](auto to_position) {
    constexpr const auto& to_field = field_at<To, decltype(to_position)::value>;
    return all_field_positions<From>([&](auto from_position) {
      constexpr const auto& from_field = field_at<From, decltype(from_position)::value>;
      if constexpr (!is_written_member<std::remove_cvref_t<decltype(to_field)>> &&
                    !is_written_member<std::remove_cvref_t<decltype(from_field)>> && to_field.key == from_field.key) {
        record_copy_detail::assign(to_field.of(target), from_field.of(source));
      }
      return true;
    });
  });
  return target;
}

}  // namespace quarnelle
