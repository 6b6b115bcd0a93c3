// The cover dialog's options of a chapter: default title and the product's
// title candidates, the fit mode, and the shots that have a video or picture.
#include <fmt/format.h>

#include <system_error>

#include "database/settings_store.h"
#include "services/cover/film_cover.h"
#include "services/ffmpeg/ffmpeg_location.h"
#include "services/film/film_assembly.h"
#include "services/film/shot_sources.h"
#include "services/products/product_queries.h"
#include "services/projects/not_found.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

Result<CoverOptions> get_film_cover_options(AppState& state, const fs::path& data_dir, std::int64_t project_id,
                                            std::int64_t chapter_id) {
  QN_TRY(auto project, state.db.with_lock(load_project_row, project_id));
  if (!project) return fail(AppError::not_found(work_not_found_text(project_id)));
  CoverOptions options;
  options.default_title = project->title;
  if (trim_unicode_whitespace(project->content_type) == "product" && project->product_id) {
    QN_TRY(auto product, state.db.with_lock(load_product_row, *project->product_id));
    if (product) {
      for (const auto& candidate : product->title_candidates) {
        std::string trimmed(trim_unicode_whitespace(candidate));
        if (!trimmed.empty()) options.title_candidates.push_back(std::move(trimmed));
      }
    }
  }
  auto ffmpeg = resolve_ffmpeg(data_dir);
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  std::int64_t index = 0;
  for (const auto& shot : shots) {
    ++index;
    if (shot.project_id != project_id) continue;
    CoverShotOption option;
    option.shot_id = shot.id;
    option.index = index;
    std::error_code error;
    auto picture = resolve_shot_video(state, data_dir, shot);
    const bool exists = picture && fs::is_regular_file(picture->path, error);
    if (exists && picture->kind == ShotPicture::Kind::Video) {
      option.has_video = true;
      if (ffmpeg) option.video_secs = probe_media_duration(ffmpeg->path, picture->path);
      option.has_image = cover_source_from_shot(data_dir, shot.image_path).has_value();
    } else if (exists) {
      option.has_image = true;
    } else {
      option.has_image = cover_source_from_shot(data_dir, shot.image_path).has_value();
    }
    if (!option.has_video && !option.has_image) continue;
    std::string label = first_non_blank(shot.dialogue, shot.narration);
    if (label.empty()) label = std::string(trim_unicode_whitespace(shot.image_prompt));
    const auto points = to_code_points(label);
    option.label = points.size() > 18 ? from_code_points(points.substr(0, 18)) + "…" : label;
    options.shots.push_back(std::move(option));
  }
  auto fit = read_app_config(state.db, "film_fit_mode");
  options.crop = fit_mode_is_crop(fit ? *fit : std::nullopt);
  return options;
}

}  // namespace quarnelle
