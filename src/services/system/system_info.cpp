#include "services/system/system_info.h"

#include "shared/unicode.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& json, const SystemInfo& info) {
  json = {{"os", info.os}, {"arch", info.arch}, {"app_version", info.app_version}, {"data_dir", info.data_dir}};
}

SystemInfo get_system_info(const std::filesystem::path& data_dir) {
  const std::string dir = data_dir.native();
  return SystemInfo{
      .os = "linux",
      .arch = "x86_64",
      .app_version = QUARNELLE_VERSION,
      .data_dir = dir.empty() ? std::string("unknown") : to_valid_utf8(dir),
  };
}

}  // namespace quarnelle
