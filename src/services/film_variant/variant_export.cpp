#include "services/film_variant/variant_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <system_error>

#include "services/chapters/chapter_queries.h"
#include "services/chapters/not_found.h"
#include "services/cover/film_cover.h"
#include "services/export/export_names.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/film/film_file_names.h"
#include "services/film_variant/variant_status.h"
#include "services/projects/chapter_membership.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "shared/input_file.h"
#include "shared/json_decode/record_fields_reader.h"
#include "shared/media_path.h"
#include "shared/record_json.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

constexpr std::size_t kMaxExportVariants = 50;

std::string lower(std::string_view text) { return to_lower_unicode(text); }

bool name_taken(const fs::path& dir, const std::string& name) {
  std::error_code error;
  return fs::exists(fs::symlink_status(dir / name, error));
}

// A new file: refuses a destination that exists; removes a partial copy.
Status copy_export_file(const fs::path& source, const fs::path& destination) {
  // Opened without waiting and checked on its descriptor before anything is
  // created: a FIFO put in place of a film is refused at once.
  QN_TRY(const InputFile input, InputFile::open(source, kNoFileSizeCap));
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return fail(AppError::io(std::strerror(errno)));
  Status copied = input.copy_to_fd(out);
  if (::close(out) != 0 && copied) copied = fail(AppError::io(std::strerror(errno)));
  if (!copied) {
    std::error_code ignored;
    fs::remove(destination, ignored);
  }
  return copied;
}

}  // namespace

DecodeResult<VariantExportRequest> decode_record(const ojson& value, RecordTag<VariantExportRequest>) {
  return read_record_fields<VariantExportRequest>(value);
}

void to_json(ojson& out, const VariantExportItem& item) { write_record_json(out, item); }

void to_json(ojson& out, const VariantExportResult& result) { write_record_json(out, result); }

Result<VariantExportResult> export_variant_films(AppState& state, AppHandle& handle,
                                                 const VariantExportRequest& request) {
  const fs::path& data_dir = handle.data_dir();
  std::string ffmpeg;
  if (request.with_cover && !request.dry_run) {
    QN_TRY(ffmpeg, ensure_ffmpeg_installed(state.db, data_dir, handle));
  }
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::CompactMillis);
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(request.project_id)));
  QN_CHECK(ensure_chapter_in_project(state, request.project_id, request.chapter_id));
  QN_TRY(auto chapter, state.db.with_lock(load_chapter_row, request.chapter_id));
  if (!chapter) return fail(AppError::not_found(chapter_not_found_text(request.chapter_id)));

  VariantExportResult result;
  result.dest_dir = std::string(trim_unicode_whitespace(request.dest_dir));
  if (result.dest_dir.empty()) return fail(AppError::invalid_input("未选择导出位置"));
  if (!result.dest_dir.starts_with("/")) return fail(AppError::invalid_input("导出位置必须是绝对路径"));
  const fs::path dest(result.dest_dir);
  std::error_code error;
  if (result.dest_dir.find('\0') != std::string::npos || !fs::is_directory(dest, error)) {
    return fail(AppError::not_found(fmt::format("导出位置「{}」不存在或不是文件夹", result.dest_dir)));
  }
  std::vector<std::int64_t> ids;
  for (auto id : request.variant_ids) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (ids.empty()) return fail(AppError::invalid_input("请至少勾选一个变体"));
  if (ids.size() > kMaxExportVariants) {
    return fail(AppError::invalid_input(fmt::format("一次最多导出 {} 个变体", kMaxExportVariants)));
  }
  QN_TRY(auto rows, variant_film_statuses(state, handle, request.chapter_id));
  std::vector<std::string> sources;
  for (auto id : ids) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.variant.id == id; });
    if (row == rows.end()) return fail(AppError::not_found(fmt::format("变体 '{}' 不在本章（可能已删除）", id)));
    if (!row->latest_done) {
      return fail(AppError::invalid_input(fmt::format("变体「{}」还没有完成的成片，请先生成", row->variant.name)));
    }
    VariantExportItem item;
    item.variant_id = id;
    item.variant_name = row->variant.name;
    item.stale = row->stale;
    result.items.push_back(item);
    sources.push_back(*row->latest_done->result_path);
  }
  const CoverStyle style = parse_cover_style(request.cover_style);
  std::vector<std::string> title_lines;
  if (request.with_cover) {
    QN_TRY(title_lines, layout_cover_title(request.cover_title, style));
  }

  std::set<std::string> taken;
  for (auto& item : result.items) {
    const std::string base = fmt::format("{}_{}_{}", sanitize_windows_file_name(project->title, kUntitledWorkName),
                                         sanitize_windows_file_name(chapter->title, kUntitledChapterName),
                                         sanitize_windows_file_name(item.variant_name, kUntitledVariantName));
    for (std::size_t n = 1;; ++n) {
      const std::string candidate = n == 1 ? base : fmt::format("{}_{}", base, n);
      if (taken.contains(lower(candidate)) || name_taken(dest, candidate + ".mp4")) continue;
      if (request.with_cover && name_taken(dest, fmt::format("{}_封面.png", candidate))) continue;
      taken.insert(lower(candidate));
      item.film_name = candidate + ".mp4";
      if (request.with_cover) item.cover_name = fmt::format("{}_封面.png", candidate);
      break;
    }
  }
  if (request.dry_run) return result;

  const fs::path work = data_dir / kFilmWorkFolder / fmt::format("vexport_{}_{}", request.project_id, stamp);
  for (std::size_t i = 0; i < result.items.size(); ++i) {
    auto& item = result.items[i];
    auto film = resolve_media_path(data_dir, sources[i]);
    if (!film) {
      item.error = display_app_error(film.error());
      continue;
    }
    if (!fs::is_regular_file(*film, error)) {
      item.error = display_app_error(AppError::not_found("成片文件不存在（可能已被删除），请重新生成"));
      continue;
    }
    if (auto copied = copy_export_file(*film, dest / item.film_name); !copied) {
      item.error = display_app_error(copied.error());
      continue;
    }
    if (!request.with_cover) continue;
    fs::remove_all(work, error);
    const double at = cover_frame_time(request.cover_at_secs, probe_media_duration(ffmpeg, *film));
    auto cover = render_cover(ffmpeg, data_dir, work, CoverSource{CoverVideo{*film, at}}, title_lines, style, true);
    Status stored = cover ? copy_export_file(*cover, dest / *item.cover_name) : Status(fail(cover.error()));
    fs::remove_all(work, error);
    if (!stored) item.error = fmt::format("成片已导出，封面没有生成：{}", display_app_error(stored.error()));
  }
  return result;
}

}  // namespace quarnelle
