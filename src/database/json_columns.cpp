#include "database/json_columns.h"

#include "shared/strict_json.h"

namespace quarnelle {

std::vector<std::string> parse_lenient_text_list(std::string_view text) {
  auto parsed = parse_strict_json(text, last_repeated_key_wins());
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> list;
  list.reserve(parsed->size());
  for (auto& element : *parsed) {
    if (!element.is_string()) return {};
    list.push_back(std::move(element.get_ref<std::string&>()));
  }
  return list;
}

nlohmann::ordered_json parse_json_or_raw_text(std::string_view text) {
  // The depth cap also keeps the value safe to copy and write out, which
  // recurse once per level.
  auto parsed = parse_strict_json(text, last_repeated_key_wins());
  if (!parsed) return nlohmann::ordered_json(std::string(text));
  return std::move(*parsed);
}

nlohmann::ordered_json text_list_to_json(const std::vector<std::string>& list) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& item : list) array.push_back(item);
  return array;
}

}  // namespace quarnelle
