#include "services/system/system_info.h"

#include "shared/unicode.h"
#include "shared/record_json.h"

namespace quarnelle {

void to_json(nlohmann::ordered_json& json, const SystemInfo& info) { write_record_json(json, info); }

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
