#pragma once
// Small helpers for writing records as JSON.

#include <optional>

#include <nlohmann/json.hpp>

namespace quarnelle {

// The value, or JSON null when absent.
template <class T>
nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
  if (!value) return nullptr;
  return nlohmann::ordered_json(*value);
}

}  // namespace quarnelle
