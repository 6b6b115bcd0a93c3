#pragma once
// Facts about the running system for the settings page.
//
// Thread-safety: pure.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>
#include "shared/record_fields.h"

namespace quarnelle {

struct SystemInfo {
  std::string os;
  std::string arch;
  std::string app_version;
  std::string data_dir;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::SystemInfo, field("os", &R::os), field("arch", &R::arch),
                 field("app_version", &R::app_version), field("data_dir", &R::data_dir));

namespace quarnelle {

// os, arch, app_version, data_dir.
void to_json(nlohmann::ordered_json& json, const SystemInfo& info);

// "linux", "x86_64", the build's version, and the data directory as valid
// UTF-8 ("unknown" when it is empty).
SystemInfo get_system_info(const std::filesystem::path& data_dir);

}  // namespace quarnelle
