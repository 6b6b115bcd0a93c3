/*
 * Maps a JSON object or a positional array onto one slot per requested field, with pointers into
 * `value`, which must outlive them.
 */
#include "brenlow/share/lenient_fields.h"

namespace quarnelle::brenlow {

std::optional<std::vector<const nlohmann::ordered_json*>> lenient_fields(const nlohmann::ordered_json& value,
                                                                         const std::vector<std::string_view>& fields) {
  std::vector<const nlohmann::ordered_json*> out(fields.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto it = value.find(fields[i]);
      if (it != value.end()) out[i] = &*it;
    }
    return out;
  }
  // A shorter array leaves its trailing slots null; one element too many refuses the whole value.
  if (value.is_array() && value.size() <= fields.size()) {
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return out;
  }
  return std::nullopt;
}

}  // namespace quarnelle::brenlow
