/*
 * Gathers, shot by shot, the database evidence about picture, video and voice, and hands it to the
 * judge_* functions that decide the origin. For each shot the stored image is examined first, then
 * the newest finished video and voice tasks, then the still picture if there is no video. Remarks
 * are appended to the row along the way, so their order follows these steps. One ProviderCache
 * serves the whole run, and the film's updated_at is the moment that later changes are measured
 * against.
 */
#include "services/jianying/pack_shot_rows.h"

#include <cstdint>
#include <map>
#include <optional>

#include "services/export/export_text.h"
#include "services/film/shot_sources.h"
#include "services/materials/material_queries.h"
#include "services/media_tasks/media_tasks.h"
#include "services/providers/provider_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace {

constexpr std::size_t kSummaryChars = 24;

// Provider rows looked up once per export; a missing row is remembered too.
class ProviderCache {
 public:
  explicit ProviderCache(AppState& state) : state_(state) {}

  // Three answers are kept apart: no id given, an id whose row is gone, and a row that was found.
  // A database error is returned without being cached.
  Result<ProviderRef> lookup(std::optional<std::int64_t> provider_id) {
    if (!provider_id) return ProviderRef::none();
    auto cached = rows_.find(*provider_id);
    if (cached == rows_.end()) {
      QN_TRY(auto row, state_.db.with_lock(load_api_provider, *provider_id));
      cached = rows_.emplace(*provider_id, std::move(row)).first;
    }
    // The iterator is valid here in both cases; an empty optional in the map stands for a row that
    // was looked for and not found.
    if (!cached->second) return ProviderRef::deleted_row(*provider_id);
    return ProviderRef::found_row(*provider_id, cached->second->name, cached->second->model);
  }

 private:
  AppState& state_;
  std::map<std::int64_t, std::optional<ApiProvider>> rows_;
};

Result<std::optional<MaterialHit>> material_for_path(AppState& state, std::string_view path) {
  // Looked up by the trimmed path, so stray blanks around a stored path do not hide its library
  // item.
  const std::string trimmed(trim_unicode_whitespace(path));
  QN_TRY(auto found, state.db.with_lock(find_material_by_path, std::string_view(trimmed)));
  if (!found) return std::optional<MaterialHit>();
  return std::optional<MaterialHit>(MaterialHit{found->item.title, found->deleted});
}

// Holds references only: the state, cache and film must outlive it, as they do within
// build_pack_shot_rows.
struct TaskLookup {
  AppState& state;
  ProviderCache& providers;
  const std::string& film_time;
};

// Takes the first usable task in the order the list query returns, so being the latest depends on
// that order. Tasks that are not done, or done without a result path, are passed over. The remark
// about a late finish is added only for the task chosen.
Result<std::optional<FinishedTask>> latest_finished_task(TaskLookup& lookup, const StoryboardShot& shot,
                                                         std::string_view kind, std::vector<std::string>& notes) {
  QN_TRY(auto tasks, list_media_tasks_for_shot(lookup.state, shot.id, kind));
  for (const MediaTask& task : tasks) {
    if (task.status != "done" || !task.result_path || is_blank(*task.result_path)) continue;
    // Strictly later: a task stamped with the same time as the film gets no remark.
    if (task.updated_at > lookup.film_time) {
      notes.push_back(kind == "video" ? "视频是成片生成之后才完成的" : "配音是成片生成之后才完成的");
    }
    FinishedTask finished;
    finished.result_path = *task.result_path;
    if (classify_media_file(finished.result_path) == MediaFileKind::material_folder) {
      QN_TRY(finished.material, material_for_path(lookup.state, finished.result_path));
    }
    QN_TRY(finished.provider, lookup.providers.lookup(task.provider_id));
    return std::optional<FinishedTask>(std::move(finished));
  }
  return std::optional<FinishedTask>();
}

// Titles identify an item here. When two hits share a title, the first one's deleted flag is the
// one kept.
void add_material(std::vector<UsedMaterial>& materials, const MaterialHit& hit) {
  for (const UsedMaterial& used : materials) {
    if (used.title == hit.title) return;
  }
  materials.push_back({hit.title, hit.deleted});
}

}  // namespace

Result<PackShotRows> build_pack_shot_rows(AppState& state, const std::filesystem::path& data_dir,
                                          const FilmTask& film, const std::vector<StoryboardShot>& shots) {
  PackShotRows out;
  ProviderCache providers(state);
  TaskLookup lookup{state, providers, film.updated_at};
  for (const StoryboardShot& shot : shots) {
    PackShotRow row;
    // Counted from 1 over the rows already stored, so it numbers the list whatever the shot
    // numbers are.
    row.seq = out.rows.size() + 1;
    row.shot_id = shot.id;
    row.shot_no = shot.shot_no;

    ImageEvidence image;
    image.legacy_shot = trim_unicode_whitespace(shot.source) == "legacy";
    image.present = shot.image_path && !is_blank(*shot.image_path);
    if (image.present) {
      QN_TRY(auto stored, state.db.with_lock(load_shot_image_by_path, shot.id, std::string_view(*shot.image_path)));
      // A picture without a candidate row keeps the default source and provider, and gets no
      // remark about being exchanged.
      if (stored) {
        image.source = stored->source;
        QN_TRY(image.provider, providers.lookup(stored->provider_id));
        if (stored->created_at > film.updated_at) row.notes.push_back("当前分镜图是成片生成之后换上的");
      }
    }

    QN_TRY(auto video, latest_finished_task(lookup, shot, "video", row.notes));
    QN_TRY(auto voice, latest_finished_task(lookup, shot, "tts", row.notes));
    if (shot.updated_at > film.updated_at) {
      row.notes.push_back("分镜记录在成片生成之后有修改（文字、配图或卖点绑定等）");
    }

    // Decided by whether a video resolves for the shot, separately from the task found above, so
    // the two can disagree.
    row.in_film = resolve_shot_video(state, data_dir, shot).has_value();
    row.summary = cut_summary_text(first_non_blank(shot.dialogue, shot.narration), kSummaryChars);

    StillImagePlace still_image;
    // The still matters only when no finished video task exists; otherwise the judgement and the
    // materials list rely on the video's own evidence.
    if (!video && image.present) {
      const std::string& path = *shot.image_path;
      if (is_materials_folder_path(path)) {
        still_image.kind = StillImagePlace::Kind::material_folder;
        QN_TRY(still_image.material, material_for_path(state, path));
      } else {
        // Given as a callable, so is_material_media_path decides whether the candidates have to be
        // queried.
        auto load_candidates = [&]() -> Result<std::vector<MediaCandidate>> {
          QN_TRY(auto images, state.db.with_lock(load_shot_images, shot.id));
          std::vector<MediaCandidate> candidates;
          for (const auto& candidate : images) candidates.push_back({candidate.path, candidate.source});
          return candidates;
        };
        if (is_material_media_path(path, load_candidates)) still_image.kind = StillImagePlace::Kind::package_material;
      }
    }

    const RoleJudgement image_judgement = judge_current_image(image);
    row.text = judge_text_source(shot.source, shot.dialogue, shot.narration);
    row.visual = judge_video(video, image_judgement, still_image);
    row.voice = judge_voice(voice);

    // Shots outside the film add nothing to the materials list, though their rows stay. A video
    // that has no library item does not fall back to the still's.
    if (row.in_film) {
      if (video && video->material) {
        add_material(out.materials, *video->material);
      } else if (!video && still_image.material) {
        add_material(out.materials, *still_image.material);
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace quarnelle
