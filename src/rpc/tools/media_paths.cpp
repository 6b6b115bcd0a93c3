#include "rpc/tools/media_paths.h"

namespace quarnelle::rpc {

void attach_absolute_path(nlohmann::ordered_json& value, const std::filesystem::path& data_dir,
                          std::string_view field, std::string_view output) {
  if (!value.is_object()) return;
  auto found = value.find(field);
  if (found == value.end() || !found->is_string()) return;
  const auto& stored = found->get_ref<const std::string&>();
  if (stored.empty()) return;
  const std::string absolute = (data_dir / stored).string();
  // Invalid UTF-8 is replaced when the reply is written.
  value[std::string(output)] = absolute;
}

}  // namespace quarnelle::rpc
