#include "services/film/unfinished_renders.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <system_error>

#include "database/statement.h"
#include "services/film/film_file_names.h"
#include "services/film/film_queries.h"
#include "shared/dir_entries.h"
#include "shared/logging.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

constexpr long kStampToleranceSeconds = 600;

std::shared_ptr<spdlog::logger> logger() { return module_logger("quarnelle_lib"); }

std::string file_name_text(const fs::path& path) { return to_valid_utf8(path.filename().native()); }

std::string with_forward_slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// "{left}{separator}{right}" with both sides decimal numbers.
std::optional<std::pair<std::int64_t, std::int64_t>> split_id_pair(std::string_view name, std::string_view separator) {
  auto at = name.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  auto left = parse_ascii_decimal(name.substr(0, at));
  auto right = parse_ascii_decimal(name.substr(at + separator.size()));
  if (!left || !right) return std::nullopt;
  return std::pair{*left, *right};
}

// Seconds since the epoch of a local date and time written in `format`;
// none unless the whole text matches and names a real calendar day.
std::optional<std::time_t> parse_local_time(const std::string& text, const char* format) {
  std::tm fields{};
  const char* end = ::strptime(text.c_str(), format, &fields);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const std::tm written = fields;
  fields.tm_isdst = -1;
  std::time_t seconds = std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // strptime takes any day up to 31 and mktime carries it over (30 February
  // becomes 1 March): such a date does not parse.
  if (fields.tm_year != written.tm_year || fields.tm_mon != written.tm_mon || fields.tm_mday != written.tm_mday) {
    return std::nullopt;
  }
  return seconds;
}

bool is_regular_file_not_link(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  return !error && fs::is_regular_file(status);
}

// The path of `file` relative to the data directory with "/" separators, or
// "" when it does not lie under it.
std::string relative_to_data_dir(const fs::path& file, const fs::path& data_dir) {
  fs::path relative = file.lexically_relative(data_dir);
  if (relative.empty() || *relative.begin() == "..") return "";
  return with_forward_slashes(to_valid_utf8(relative.generic_string()));
}

// A variant render works in film_work/{chapter}_v{variant}; a left-over one
// whose live variant belongs to that chapter is removed.
bool is_leftover_variant_folder(database::Connection& connection, std::string_view name) {
  auto ids = split_id_pair(name, "_v");
  if (!ids) return false;
  auto variant = load_film_variant(connection, ids->second);
  return variant && variant->has_value() && (*variant)->chapter_id == ids->first;
}

// Each render may also work in its own folder film_work/{chapter}_t{task};
// no render runs before set-up ends, so one whose task belongs to that
// chapter is left over.
bool is_leftover_task_folder(database::Connection& connection, std::string_view name) {
  auto ids = split_id_pair(name, "_t");
  if (!ids) return false;
  auto task = load_film_task(connection, ids->second);
  return task && task->has_value() && (*task)->chapter_id == ids->first;
}

struct FilmFolderIds {
  std::int64_t project_id;
  std::int64_t chapter_id;
  std::optional<std::int64_t> variant_id;  // none: the chapter's own films
};

bool should_remove_film(database::Connection& connection, const fs::path& film, const FilmFolderIds& ids,
                        const fs::path& films_root, const fs::path& data_dir, const std::set<std::string>& kept) {
  auto parsed = parse_film_file_name(file_name_text(film));
  if (!parsed) return false;
  if (!is_regular_file_not_link(film) || !is_strictly_inside(films_root, film)) return false;
  if (kept.contains(relative_to_data_dir(film, data_dir))) return false;
  auto loaded = load_film_task(connection, parsed->task_id);
  if (!loaded || !loaded->has_value()) return false;
  const FilmTask& task = **loaded;
  if (task.variant_id != ids.variant_id || task.project_id != ids.project_id || task.chapter_id != ids.chapter_id) {
    return false;
  }
  auto stamp = parse_local_time(parsed->stamp, "%Y%m%d%H%M%S");
  auto created = parse_local_time(task.created_at, "%Y-%m-%d %H:%M:%S");
  if (!stamp || !created) return false;
  if (std::labs(static_cast<long>(*stamp - *created)) > kStampToleranceSeconds) return false;
  return parsed->intermediate || task.status != "done";
}

// The films of variants (under variants/{variant}/) or of chapters (beside
// that folder) whose task did not finish.
std::uint64_t remove_half_written_films(database::Connection& connection, const fs::path& data_dir, bool variants) {
  const fs::path films_root = data_dir / kFilmsFolder;
  std::uint64_t removed = 0;
  for (const auto& project_folder : list_dir_paths(films_root)) {
    auto project_id = parse_decimal_file_name(project_folder);
    if (!project_id) continue;
    for (const auto& chapter_folder : list_dir_paths(project_folder)) {
      auto chapter_id = parse_decimal_file_name(chapter_folder);
      if (!chapter_id) continue;
      auto tasks = list_chapter_film_tasks(connection, *chapter_id);
      if (!tasks) continue;
      std::set<std::string> kept;
      for (const auto& task : *tasks) {
        if (task.status == "done" && task.result_path) kept.insert(with_forward_slashes(*task.result_path));
      }
      const auto remove_in = [&](const fs::path& folder, const FilmFolderIds& ids) {
        for (const auto& film : list_dir_paths(folder)) {
          if (!should_remove_film(connection, film, ids, films_root, data_dir, kept)) continue;
          std::error_code error;
          if (fs::remove(film, error)) ++removed;
        }
      };
      if (!variants) {
        remove_in(chapter_folder, {*project_id, *chapter_id, std::nullopt});
        continue;
      }
      const fs::path variant_root = chapter_folder / "variants";
      if (!is_real_folder(variant_root)) continue;
      for (const auto& variant_folder : list_dir_paths(variant_root)) {
        auto variant_id = parse_decimal_file_name(variant_folder);
        if (!variant_id) continue;
        remove_in(variant_folder, {*project_id, *chapter_id, *variant_id});
      }
    }
  }
  return removed;
}

}  // namespace

std::uint64_t fail_unfinished_variant_tasks(database::Connection& connection) {
  auto changed = connection.execute(
      "UPDATE film_task SET status = 'failed', error = '应用已退出，渲染未完成', "
      "updated_at = datetime('now', 'localtime') "
      "WHERE variant_id IS NOT NULL AND status IN ('pending', 'running')");
  if (!changed) {
    logger()->warn("清理上次未完成的变体成片任务失败: {}", display_app_error(changed.error()));
    return 0;
  }
  if (*changed > 0) logger()->info("上次未完成的变体成片任务 {} 条已标为失败", *changed);
  return *changed;
}

std::uint64_t fail_unfinished_chapter_films(database::Connection& connection) {
  auto changed = [&]() -> Result<std::uint64_t> {
    QN_TRY(auto statement, connection.prepare("UPDATE film_task SET status = 'failed', error = ?1, "
                                              "updated_at = datetime('now', 'localtime') "
                                              "WHERE variant_id IS NULL AND status IN ('pending', 'running')"));
    QN_CHECK(statement.bind(1, std::string_view(kChapterFilmEndedText)));
    QN_CHECK(statement.run());
    return connection.changes();
  }();
  if (!changed) {
    logger()->warn("清理上次未完成的本章成片任务失败: {}", display_app_error(changed.error()));
    return 0;
  }
  if (*changed > 0) logger()->info("上次未完成的本章成片任务 {} 条已标为失败", *changed);
  return *changed;
}

std::uint64_t remove_leftover_work_folders(database::Connection& connection, const fs::path& data_dir) {
  const fs::path work_root = data_dir / kFilmWorkFolder;
  std::uint64_t removed = 0;
  for (const auto& entry : list_dir_paths(work_root)) {
    const std::string name = file_name_text(entry);
    if (!is_leftover_variant_folder(connection, name) && !is_leftover_task_folder(connection, name)) continue;
    if (!is_real_folder(entry) || !is_strictly_inside(work_root, entry)) continue;
    if (remove_folder(entry)) ++removed;
  }
  return removed;
}

std::uint64_t remove_half_written_variant_films(database::Connection& connection, const fs::path& data_dir) {
  return remove_half_written_films(connection, data_dir, true);
}

std::uint64_t remove_half_written_chapter_films(database::Connection& connection, const fs::path& data_dir) {
  return remove_half_written_films(connection, data_dir, false);
}

UnfinishedRenderRepairs repair_unfinished_renders(database::Connection& connection, const fs::path& data_dir) {
  UnfinishedRenderRepairs counts;
  counts.failed_variant_tasks = fail_unfinished_variant_tasks(connection);
  counts.failed_chapter_films = fail_unfinished_chapter_films(connection);
  counts.removed_work_folders = remove_leftover_work_folders(connection, data_dir);
  counts.removed_films =
      remove_half_written_variant_films(connection, data_dir) + remove_half_written_chapter_films(connection, data_dir);
  if (counts.removed_work_folders != 0 || counts.removed_films != 0) {
    logger()->info("已清理上次残留的变体工作目录 {} 个、半成品成片 {} 个", counts.removed_work_folders,
                   counts.removed_films);
  }
  return counts;
}

}  // namespace quarnelle
