#pragma once
// The value type of a member that may be an std::optional, for the readers
// and writers that treat `T` and `std::optional<T>` alike.
//
// Thread-safety: types only.

#include <optional>

namespace quarnelle {

template <class T>
struct optional_value {
  using type = T;
};
template <class T>
struct optional_value<std::optional<T>> {
  using type = T;
};
template <class T>
using optional_value_t = typename optional_value<T>::type;

}  // namespace quarnelle
