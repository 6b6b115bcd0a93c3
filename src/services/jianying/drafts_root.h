#pragma once
// Where JianYing keeps its drafts, and its registry of them.
//
// The drafts root is, first match wins: the environment variable
// JIANYING_DRAFTS_DIR, the setting `jianying_drafts_dir` (each only when it
// names an existing folder), the newest root listed in JianYing's registry
// `root_meta_info.json` that still exists, the usual folders on drives C: to
// H:, and last the registry's own folder (not tested, since the export creates
// the draft folder with its parents).
//
// The registry is never created: a finished draft is only announced in one that
// exists, and that step never fails an export (its failures are logged). The
// file lists every draft of the user, so it is replaced through a temporary
// file and a rename, never rewritten in place.
//
// Thread-safety: safe from any thread (the export's worker calls them).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "database/database.h"
#include "shared/app_error.h"

namespace quarnelle::jianying {

inline constexpr std::string_view kDraftsDirSetting = "jianying_drafts_dir";
inline constexpr const char* kDraftsDirVariable = "JIANYING_DRAFTS_DIR";

// Refuses a name that cannot be one plain folder name (blank, a separator or
// ":", "." or "..", or a name the file system keeps for itself) with
// InvalidInput "草稿名无效：…". The name is used as given, untrimmed.
Status check_draft_name(std::string_view name);

// The drafts root; NotFound "无法定位剪映草稿目录…" when no rule gives one and
// no user data folder is known.
Result<std::filesystem::path> resolve_jianying_drafts_root(database::Database& db);

// <user data>/JianyingPro/User Data/Projects/com.lveditor.draft/root_meta_info.json,
// or none without a user data folder.
std::optional<std::filesystem::path> jianying_root_meta_path();

// Puts the draft first in an existing registry (replacing an earlier entry of
// the same folder). Logs and carries on when the registry cannot be read,
// parsed or written; the file is then left as it was.
void register_jianying_draft(std::string_view draft_id, std::string_view draft_name,
                             const std::filesystem::path& draft_folder, const std::filesystem::path& drafts_root,
                             std::int64_t total_duration_us);

}  // namespace quarnelle::jianying
