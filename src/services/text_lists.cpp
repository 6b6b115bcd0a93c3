#include "services/text_lists.h"

#include <nlohmann/json.hpp>

namespace quarnelle {

std::string compact_text_list(const std::vector<std::string>& texts) {
  // Broken UTF-8 would make the writer throw; it is replaced instead.
  return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<std::string>> parse_text_list(std::string_view stored) {
  nlohmann::json value = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace quarnelle
