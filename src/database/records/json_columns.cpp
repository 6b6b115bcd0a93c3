#include "database/records/json_columns.h"

namespace quarnelle {

std::vector<std::string> parse_lenient_text_list(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<std::string> list;
  list.reserve(parsed.size());
  for (auto& element : parsed) {
    if (!element.is_string()) return {};
    list.push_back(std::move(element.get_ref<std::string&>()));
  }
  return list;
}

nlohmann::ordered_json parse_json_or_raw_text(std::string_view text) {
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return nlohmann::ordered_json(std::string(text));
  return parsed;
}

nlohmann::ordered_json text_list_to_json(const std::vector<std::string>& list) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& item : list) array.push_back(item);
  return array;
}

}  // namespace quarnelle
