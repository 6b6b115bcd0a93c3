#include "commands/command_binding.h"

#include "shared/unicode.h"

namespace quarnelle::binding_detail {

bool writes_out(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::ordered_json::value_t::string: return is_valid_utf8(json.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array:
      for (const auto& item : json)
        if (!writes_out(item)) return false;
      return true;
    case nlohmann::ordered_json::value_t::object:
      for (const auto& [key, value] : json.get_ref<const nlohmann::ordered_json::object_t&>())
        if (!is_valid_utf8(key) || !writes_out(value)) return false;
      return true;
    default: return true;
  }
}

CommandReply serialization_failure(const char* what) {
  return CommandReply::error(nlohmann::ordered_json(std::string(what)));
}

}  // namespace quarnelle::binding_detail
