// Generating a cover for a command: the project and title checked, the source
// picked (a shot's video frame or picture, or a local image), the cover
// rendered in a work folder of its own and stored.
#include <fmt/format.h>

#include <system_error>

#include "database/settings_store.h"
#include "services/cover/cover_detail.h"
#include "services/cover/film_cover.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/film/film_assembly.h"
#include "services/film/film_file_names.h"
#include "services/film/shot_sources.h"
#include "services/media_tasks/data_url.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/image_validation.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/subtitle_font.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/atomic_file.h"
#include "shared/os_error.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

using cover_detail::store_cover;

namespace {

std::string cover_stamp(const AppHandle& handle) {
  std::string compact = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::CompactMillis);
  return compact.substr(0, 14) + "_" + compact.substr(14);
}

Result<CoverSource> cover_source_for(AppState& state, const fs::path& data_dir, const fs::path& work,
                                     const std::string& ffmpeg, const CoverRequest& request,
                                     std::vector<std::string>& notices) {
  const std::string source(trim_unicode_whitespace(request.source));
  if (source == "shot") {
    if (!request.shot_id) return fail(AppError::invalid_input("请选择一个分镜"));
    QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, *request.shot_id));
    if (!shot || shot->project_id != request.project_id) {
      return fail(AppError::not_found(shot_not_found_text(*request.shot_id)));
    }
    std::error_code error;
    auto picture = resolve_shot_video(state, data_dir, *shot);
    if (picture && fs::is_regular_file(picture->path, error)) {
      if (picture->kind == ShotPicture::Kind::Video) {
        auto duration = probe_media_duration(ffmpeg, picture->path);
        return CoverSource{CoverVideo{picture->path, cover_frame_time(request.at_secs, duration)}};
      }
      if (request.at_secs) notices.push_back("该镜的画面是图片，已直接用这张图（取帧时刻不适用）");
      return CoverSource{CoverImage{picture->path}};
    }
    if (auto image = cover_source_from_shot(data_dir, shot->image_path)) {
      if (request.at_secs) notices.push_back("该镜没有视频，已用当前分镜图（取帧时刻不适用）");
      return CoverSource{CoverImage{*image}};
    }
    return fail(AppError::invalid_input("该分镜既没有视频也没有分镜图，换一镜或改用本地图片"));
  }
  if (source == "file") {
    const std::string file(trim_unicode_whitespace(request.file_path.value_or("")));
    if (file.empty()) return fail(AppError::invalid_input("请选择一张本地图片"));
    QN_TRY(auto image, validate_image_file(file));
    const fs::path copy = work / fmt::format("source.{}", image.ext);
    QN_CHECK(write_file_atomically(copy, image.bytes));
    return CoverSource{CoverImage{copy}};
  }
  return fail(AppError::invalid_input(fmt::format("未知的封面来源「{}」（shot / file）", request.source)));
}

}  // namespace

std::optional<fs::path> cover_source_from_shot(const fs::path& data_dir, const std::optional<std::string>& image) {
  if (!image) return std::nullopt;
  const std::string trimmed(trim_unicode_whitespace(*image));
  if (trimmed.empty()) return std::nullopt;
  auto resolved = resolve_stored_media_path(data_dir, trimmed, "封面分镜图");
  std::error_code error;
  if (!resolved || !fs::is_regular_file(*resolved, error)) return std::nullopt;
  return resolved;
}

Result<CoverResult> generate_film_cover(AppState& state, AppHandle& handle, const CoverRequest& request) {
  const fs::path& data_dir = handle.data_dir();
  const std::string stamp = cover_stamp(handle);
  QN_TRY(auto project, state.db.with_lock(load_project_row, request.project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(request.project_id)));
  const CoverStyle style = parse_cover_style(request.style);
  QN_TRY(auto title_lines, layout_cover_title(request.title, style));
  std::vector<std::string> notices;
  const auto cleaned = clean_display_text(request.title, font_metrics());
  if (cleaned.value_or("") != std::string(trim_unicode_whitespace(normalize_display_spaces(request.title)))) {
    notices.push_back("标题里的 emoji 已去掉（封面字体不含 emoji）");
  }
  QN_TRY(std::string ffmpeg, ensure_ffmpeg_installed(state.db, data_dir, handle));
  const fs::path work = data_dir / kFilmWorkFolder / fmt::format("cover_{}_{}", request.project_id, stamp);
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  if (error) return fail(io_error_from_code(error));
  auto stored = [&]() -> Result<std::pair<std::string, std::string>> {
    QN_TRY(CoverSource source, cover_source_for(state, data_dir, work, ffmpeg, request, notices));
    auto fit = read_app_config(state.db, "film_fit_mode");
    const bool crop = fit_mode_is_crop(fit ? *fit : std::nullopt);
    QN_TRY(fs::path png_path, render_cover(ffmpeg, data_dir, work, source, title_lines, style, crop));
    QN_TRY(std::string png, read_file_bytes(png_path));
    QN_TRY(std::string rel, store_cover(data_dir, request.project_id, stamp, png));
    return std::pair{rel, png};
  }();
  fs::remove_all(work, error);
  if (!stored) return fail(stored.error());
  CoverResult result;
  result.rel_path = stored->first;
  result.data_url = make_data_url("image/png", stored->second);
  result.title_lines = title_lines;
  if (!notices.empty()) result.notice = fmt::format("{}", fmt::join(notices, "；"));
  return result;
}

}  // namespace quarnelle
