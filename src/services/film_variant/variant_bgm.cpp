#include "services/film_variant/variant_bgm.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "database/statement.h"
#include "services/film/film_records.h"
#include "services/film_variant/variant_params.h"
#include "services/media_tasks/media_file_copy.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/ascii.h"
#include "shared/prefixed_file_listing.h"
#include "shared/record_json.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

Result<std::vector<ojson>> project_variant_params(AppState& state, std::int64_t project_id) {
  return state.db.with_lock([&](database::Connection& connection) -> Result<std::vector<ojson>> {
    QN_TRY(auto statement, connection.prepare(fmt::format(
                               "SELECT {} FROM film_variant WHERE project_id = ?1 AND deleted_at IS NULL ORDER BY id",
                               kFilmVariantColumns)));
    QN_CHECK(statement.bind(1, project_id));
    QN_TRY(auto variants, database::collect_rows(statement, map_film_variant_row));
    std::vector<ojson> params;
    for (const auto& variant : variants) params.push_back(variant.params);
    return params;
  });
}

}  // namespace

void to_json(ojson& out, const BgmFileOption& option) { write_record_json(out, option); }

Result<std::string> import_variant_bgm(AppState& state, AppHandle& handle, std::int64_t project_id,
                                       const std::string& source) {
  const fs::path& data_dir = handle.data_dir();
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::CompactMillis);
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::invalid_input(work_not_found_text(project_id)));
  const fs::path from(source);
  std::error_code error;
  if (source.find('\0') != std::string::npos || !fs::is_regular_file(from, error)) {
    return fail(AppError::invalid_input("背景音乐文件不存在"));
  }
  const std::string extension =
      ascii_lower(from.extension().string().empty() ? "" : from.extension().string().substr(1));
  static const std::set<std::string> accepted = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};
  if (!accepted.contains(extension))
    return fail(AppError::invalid_input("不支持的音频格式（支持 mp3/wav/m4a/aac/flac/ogg）"));
  const std::string rel = fmt::format("{}/{}_{}.{}", "project_bgm", project_id, stamp, extension);
  QN_CHECK(copy_into_data_dir(data_dir, rel, from));
  return rel;
}

Result<std::vector<BgmFileOption>> list_project_bgm_files(AppState& state, const fs::path& data_dir,
                                                          std::int64_t project_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  std::vector<std::string> candidates;
  const std::string own = project->bgm_path ? std::string(trim_unicode_whitespace(*project->bgm_path)) : "";
  if (!own.empty()) candidates.push_back(*project->bgm_path);
  std::vector<std::string> names;
  // A folder that cannot be opened (not made yet) holds no music.
  if (auto listing = PrefixedFileListing::open(data_dir / "project_bgm", fmt::format("{}_", project_id))) {
    while (auto name = listing->next_file_name_with_prefix()) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) candidates.push_back("project_bgm/" + name);
  QN_TRY(auto params, project_variant_params(state, project_id));
  for (const auto& p : params) {
    if (!p.is_object() || !p.contains("bgm") || !p["bgm"].is_object()) continue;
    const auto& bgm = p["bgm"];
    if (!bgm.contains("mode") || !bgm["mode"].is_string() ||
        trim_unicode_whitespace(bgm["mode"].get<std::string>()) != "file") {
      continue;
    }
    if (bgm.contains("path") && bgm["path"].is_string()) {
      candidates.push_back(std::string(trim_unicode_whitespace(bgm["path"].get<std::string>())));
    }
  }
  std::vector<BgmFileOption> options;
  std::set<std::string> seen;
  for (const auto& path : candidates) {
    if (!seen.insert(path).second) continue;
    if (!check_bgm_file(data_dir, path)) continue;
    const auto slash = path.find_last_of("/\\");
    options.push_back({path, slash == std::string::npos ? path : path.substr(slash + 1),
                       project->bgm_path && path == *project->bgm_path});
  }
  return options;
}

}  // namespace quarnelle
