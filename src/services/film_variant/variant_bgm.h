#pragma once
// Background-music files for variants: importing a file into project_bgm
// without changing the work's own music, and the list of music files a
// variant of the work may choose.
//
// Thread-safety: any thread; the database lock is never held while a file is
// copied.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct BgmFileOption {
  std::string path;
  std::string name;
  bool is_project_bgm = false;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::BgmFileOption, field("path", &R::path), field("name", &R::name),
                 field("is_project_bgm", &R::is_project_bgm));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const BgmFileOption& option);

// Copies the file to project_bgm/{work}_{stamp}.{ext} (stamp with
// milliseconds) and answers that path.
Result<std::string> import_variant_bgm(AppState& state, AppHandle& handle, std::int64_t project_id,
                                       const std::string& source);

// The work's own music, its files in project_bgm, then the files its live
// variants name; each path once, and only those check_bgm_file accepts.
Result<std::vector<BgmFileOption>> list_project_bgm_files(AppState& state, const std::filesystem::path& data_dir,
                                                          std::int64_t project_id);

}  // namespace quarnelle
