#include "commands/command_binding.h"

namespace quarnelle::binding_detail {

CommandReply serialization_failure(const char* what) {
  return CommandReply::error(nlohmann::ordered_json(std::string(what)));
}

}  // namespace quarnelle::binding_detail
