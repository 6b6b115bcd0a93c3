#include "services/jianying/drafts_root.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "database/settings_store.h"
#include "services/jianying/draft_documents.h"
#include "shared/atomic_file.h"
#include "shared/local_path.h"
#include "shared/logging.h"
#include "shared/plain_json.h"
#include "shared/unicode.h"
#include "shared/user_dirs.h"

namespace quarnelle::jianying {

namespace fs = std::filesystem;

namespace {

// A registry is a list of drafts; anything near this size is not one.
constexpr std::uint64_t kRegistryReadLimit = std::uint64_t{64} << 20;

std::optional<fs::path> registry_folder() {
  auto data_home = user_data_home();
  if (!data_home) return std::nullopt;
  return *data_home / "JianyingPro" / "User Data" / "Projects" / "com.lveditor.draft";
}

bool is_existing_dir(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);  // follows symbolic links
}

std::optional<fs::path> existing_dir_from_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  fs::path path{std::string(trimmed)};
  if (!is_existing_dir(path)) return std::nullopt;
  return path;
}

std::optional<fs::path> root_from_environment() {
  const char* value = std::getenv(kDraftsDirVariable);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return existing_dir_from_text(value);
}

std::optional<fs::path> root_from_setting(database::Database& db) {
  auto stored = read_app_config(db, kDraftsDirSetting);
  if (!stored || !*stored) return std::nullopt;  // a read error counts as no value
  return existing_dir_from_text(**stored);
}

std::optional<fs::path> root_from_registry() {
  auto registry_path = jianying_root_meta_path();
  if (!registry_path) return std::nullopt;
  auto text = read_file_bytes(*registry_path, kRegistryReadLimit);
  if (!text) return std::nullopt;
  const std::optional<Json> registry = parse_plain_json(*text);
  if (!registry || !registry->is_object()) return std::nullopt;
  const auto store = registry->find("all_draft_store");
  if (store == registry->end() || !store->is_array()) return std::nullopt;
  for (auto entry = store->rbegin(); entry != store->rend(); ++entry) {
    if (!entry->is_object()) continue;
    const auto root = entry->find("draft_root_path");
    if (root == entry->end() || !root->is_string()) continue;
    fs::path path{root->get<std::string>()};
    if (is_existing_dir(path)) return path;
  }
  return std::nullopt;
}

std::optional<fs::path> root_from_drive_candidates() {
  for (char drive : {'C', 'D', 'E', 'F', 'G', 'H'}) {
    for (const char* sub : {"cache/jianying/JianyingPro Drafts", "JianyingPro Drafts", "jianying/JianyingPro Drafts"}) {
      fs::path candidate{fmt::format("{}:/{}", drive, sub)};
      if (is_existing_dir(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

Status update_registry(const fs::path& registry_path, std::string_view draft_id, std::string_view draft_name,
                       const fs::path& draft_folder, const fs::path& drafts_root, std::int64_t total_duration_us) {
  QN_TRY(std::string text, read_file_bytes(registry_path, kRegistryReadLimit));
  // The file is outside input written back whole: a value nested without
  // bound would overflow the stack of the writer, so it counts as not JSON.
  std::optional<Json> parsed = parse_plain_json(text);
  if (!parsed) return fail(AppError::json("root_meta_info.json 不是合法的 JSON"));
  Json& registry = *parsed;
  if (!registry.is_object()) return fail(AppError::json("root_meta_info.json 的顶层不是对象"));
  const DraftPlace place{std::string(draft_id), std::string(draft_name), to_valid_utf8(draft_folder.native()),
                         to_valid_utf8(drafts_root.native()), total_duration_us};
  register_in_root_meta(registry, build_root_meta_entry(place, std::chrono::system_clock::now()),
                        draft_folder_text(place.folder));
  return write_file_atomically(registry_path, dump_draft_document(registry));
}

}  // namespace

Status check_draft_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  const bool refused = trimmed.empty() || trimmed.find_first_of("/\\:") != std::string_view::npos ||
                       trimmed == "." || trimmed == ".." || is_unsafe_file_name(name);
  if (!refused) return {};
  return fail(AppError::invalid_input(
      "草稿名无效：只能是单个合法文件夹名（不能为空，不能含 / \\ : * ? \" < > |，不能是 . 或 ..，不能以点或空格结尾，"
      "不能是 CON / NUL / COM1 等保留名）"));
}

std::optional<fs::path> jianying_root_meta_path() {
  auto folder = registry_folder();
  if (!folder) return std::nullopt;
  return *folder / "root_meta_info.json";
}

Result<fs::path> resolve_jianying_drafts_root(database::Database& db) {
  if (auto root = root_from_environment()) return *root;
  if (auto root = root_from_setting(db)) return *root;
  if (auto root = root_from_registry()) return *root;
  if (auto root = root_from_drive_candidates()) return *root;
  if (auto folder = registry_folder()) return *folder;
  return fail(AppError::not_found(
      "无法定位剪映草稿目录（读取系统 AppData 失败）。请在「设置」里手动指定剪映草稿目录，或设置环境变量 JIANYING_DRAFTS_DIR"));
}

void register_jianying_draft(std::string_view draft_id, std::string_view draft_name, const fs::path& draft_folder,
                             const fs::path& drafts_root, std::int64_t total_duration_us) {
  auto registry_path = jianying_root_meta_path();
  if (!registry_path) return;
  std::error_code error;
  if (!fs::is_regular_file(*registry_path, error)) return;  // the registry is never created
  auto updated = update_registry(*registry_path, draft_id, draft_name, draft_folder, drafts_root, total_duration_us);
  if (!updated) {
    module_logger("quarnelle_lib::services::jianying")
        ->warn("[剪映草稿] root_meta 注册失败（不影响使用，剪映扫描会兜底）: {}", display_app_error(updated.error()));
  }
}

}  // namespace quarnelle::jianying
