/*
 * Fills the shots of one chapter that lack real footage with library materials. The run loads the
 * shots, the work and the materials in its scope, works out the footage state of every shot, then
 * walks the shots in order: build search terms, rank the materials, take the first usable one,
 * store it and note doubtful results. The vector of ShotState is the shared memory of the run. It
 * is complete before the first placement and updated after each, so ranking sees both later shots
 * and choices just made.
 */
#include "services/materials/material_fill.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/content_type/content_type.h"
#include "services/materials/material_matching.h"
#include "services/materials/material_queries.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_picture_state.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/image_validation.h"
#include "services/storyboard/shot_queries.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::size_t kOpeningShots = 3;
constexpr std::size_t kNeighbourReach = 2;
constexpr float kWholePhraseBonus = 2.0F;
// Large enough to put a material of the shot's kind before one without a kind in ordinary
// searches: 1 hit with the same kind scores 101, while 5 hits plus the whole phrase score 7.
constexpr float kSameKindBonus = 100.0F;

std::shared_ptr<spdlog::logger> logger() { return module_logger("quarnelle_lib::services::material"); }

AppError not_a_material_work() {
  return AppError::invalid_input("一键铺满仅用于素材类作品（科普 / 带货 / 课程）");
}

// A stored path as the fill compares it: trimmed, "\" written "/".
std::string comparable_path(std::string_view path) {
  std::string out(trim_unicode_whitespace(path));
  std::ranges::replace(out, '\\', '/');
  return out;
}

struct MaterialEntry {
  MaterialLibraryItem item;
  std::string haystack;
  std::string kind;
  std::string path;  // comparable
};

// has_footage can be true while library_file is empty, for instance with a finished video outside
// the materials folder; such a shot is skipped but gives its neighbours nothing to avoid.
struct ShotState {
  bool has_footage = false;
  std::optional<std::string> library_file;  // comparable
};

struct Candidate {
  // Points into the caller's material vector, which must not grow or move while candidates are in
  // use.
  const MaterialEntry* entry = nullptr;
  std::uint64_t hits = 0;
  float score = 0.0F;
  bool kind_mismatch = false;
  bool repeated = false;
};

Result<ShotState> footage_state(AppState& state, const StoryboardShot& shot) {
  QN_TRY(auto videos, list_media_tasks_for_shot(state, shot.id, "video"));
  std::optional<std::string> done_video;
  for (const auto& task : videos) {
    if (task.status == "done" && task.result_path && !is_blank(*task.result_path)) {
      done_video = task.result_path;
      break;
    }
  }
  const std::string image = shot.image_path.value_or("");
  const bool library_image = !is_blank(image) && is_materials_folder_path(image);
  ShotState out;
  // A finished video takes precedence: if it lies outside the materials folder, library_file stays
  // empty even when the picture is from the library.
  if (done_video) {
    if (is_materials_folder_path(*done_video)) out.library_file = comparable_path(*done_video);
  } else if (library_image) {
    out.library_file = comparable_path(image);
  }
  // The shot's image rows are loaded through the callback, which is not reached at all when a
  // video or a library picture has already settled the question.
  out.has_footage = done_video || library_image ||
                    is_material_media_path(image, [&]() -> Result<std::vector<MediaCandidate>> {
                      QN_TRY(auto images, state.db.with_lock(load_shot_images, shot.id));
                      std::vector<MediaCandidate> candidates;
                      for (auto& image_row : images) {
                        candidates.push_back({std::move(image_row.path), std::move(image_row.source)});
                      }
                      return candidates;
                    });
  return out;
}

// The usable-or-not answers for picture materials, asked once per material.
class PictureCheck {
 public:
  explicit PictureCheck(const std::filesystem::path& data_dir) : data_dir_(data_dir) {}

  bool usable(const MaterialLibraryItem& item) {
    // Both answers are kept, so a bad picture that ranks high for many shots is checked and warned
    // about once per run.
    if (auto known = answers_.find(item.id); known != answers_.end()) return known->second;
    const bool answer = check(item);
    answers_.emplace(item.id, answer);
    return answer;
  }

 private:
  bool check(const MaterialLibraryItem& item) const {
    auto file = resolve_media_path(data_dir_, item.file_path);
    if (!file) {
      logger()->warn("[一键铺满] 图片素材 {} 路径不在媒体产物目录内，已跳过: {}", item.file_path,
                     display_app_error(file.error()));
      return false;
    }
    if (auto valid = validate_image_file(*file); !valid) {
      logger()->warn("[一键铺满] 图片素材 {} 不可用，已换下一个候选: {}", item.file_path,
                     display_app_error(valid.error()));
      return false;
    }
    return true;
  }

  // A reference, so the path must outlive this object.
  const std::filesystem::path& data_dir_;
  std::unordered_map<std::int64_t, bool> answers_;
};

// A product id counts only when the content type binds products; otherwise the scope falls back to
// general materials even though the id is set.
MaterialScope scope_for(const Project& project) {
  if (!project.product_id) return MaterialScope{};
  if (content_type::lookup_content_type(project.content_type).binds_product) {
    return MaterialScope{MaterialScope::Kind::ProductOrGeneral, *project.product_id};
  }
  return MaterialScope{MaterialScope::Kind::General, 0};
}

std::vector<std::string> neighbour_files(const std::vector<ShotState>& shots, std::size_t index) {
  std::vector<std::string> files;
  // The test avoids wrapping below zero in unsigned arithmetic: index 1 of 10 shots covers 0 to 3,
  // index 9 covers 7 to 9. The list of shots must not be empty, or size() - 1 would wrap.
  const std::size_t first = index >= kNeighbourReach ? index - kNeighbourReach : 0;
  const std::size_t last = std::min(shots.size() - 1, index + kNeighbourReach);
  for (std::size_t i = first; i <= last; ++i) {
    if (i != index && shots[i].library_file) files.push_back(*shots[i].library_file);
  }
  return files;
}

std::vector<Candidate> rank_candidates(const std::vector<MaterialEntry>& materials, const ShotVisualQuery& shot,
                                       const std::vector<std::string>& terms, const std::string& phrase,
                                       const std::vector<std::string>& neighbours, bool opening) {
  std::vector<Candidate> candidates;
  for (const MaterialEntry& entry : materials) {
    std::uint64_t hits = 0;
    for (const auto& term : terms) {
      if (entry.haystack.find(term) != std::string::npos) ++hits;
    }
    const bool whole = !phrase.empty() && entry.haystack.find(phrase) != std::string::npos;
    // A matching visual kind alone never qualifies a material; at least one term or the whole
    // phrase must occur in its text.
    if (hits == 0 && !whole) continue;
    const bool same_kind = !shot.kind.empty() && shot.kind == entry.kind;
    Candidate candidate{&entry, hits, static_cast<float>(hits), false, false};
    if (whole) candidate.score += kWholePhraseBonus;
    if (same_kind) candidate.score += kSameKindBonus;
    // An empty kind on either side is neither a match nor a mismatch.
    candidate.kind_mismatch = !shot.kind.empty() && !entry.kind.empty() && shot.kind != entry.kind;
    candidate.repeated = std::ranges::find(neighbours, entry.path) != neighbours.end();
    candidates.push_back(candidate);
  }
  // Kind and repetition are compared before the score, so a repeated material of a fitting kind
  // still beats a fresh one of another kind, however many hits that has. The opening preference
  // merely breaks score ties, and the stable sort leaves remaining ties in the order the query
  // returned them.
  std::ranges::stable_sort(candidates, [opening](const Candidate& a, const Candidate& b) {
    if (a.kind_mismatch != b.kind_mismatch) return !a.kind_mismatch;
    if (a.repeated != b.repeated) return !a.repeated;
    if (a.score != b.score) return a.score > b.score;
    if (opening && a.entry->item.prefer_opening != b.entry->item.prefer_opening) return a.entry->item.prefer_opening;
    return false;
  });
  return candidates;
}

// Called when no candidate was chosen, which means each one was a picture that failed its check,
// since clips are taken without that check.
std::vector<std::string> unusable_titles(const std::vector<Candidate>& candidates) {
  std::vector<std::string> titles;
  for (const auto& candidate : candidates) {
    std::string title(trim_unicode_whitespace(candidate.entry->item.title));
    if (title.empty()) title = "未命名素材";
    if (std::ranges::find(titles, title) == titles.end()) titles.push_back(std::move(title));
  }
  return titles;
}

Status place_material(AppState& state, const StoryboardShot& shot, const MaterialLibraryItem& item) {
  if (item.kind == "image") {
    QN_CHECK(save_shot_image_candidate(
        state, ShotImageCandidate{shot.id, item.file_path, "import", "", std::nullopt, std::nullopt, true}));
    return {};
  }
  QN_TRY(const MediaJob media, MediaJob::open(state, nullptr, shot.id, "video", std::nullopt));
  return media.done(item.file_path);
}

}  // namespace

Result<MaterialFillResult> fill_chapter_with_materials(AppState& state, const std::filesystem::path& data_dir,
                                                       std::int64_t chapter_id) {
  QN_TRY(auto shots, state.db.with_lock(load_chapter_shots, chapter_id));
  // The work is found through the first shot, so a chapter without shots cannot be judged and gets
  // the same refusal.
  if (shots.empty()) return fail(not_a_material_work());
  auto project = state.db.with_lock(load_project_row, shots.front().project_id);
  if (!project || !*project ||
      content_type::lookup_content_type((*project)->content_type).visual_source ==
          content_type::VisualSource::AiImages) {
    return fail(not_a_material_work());
  }

  // Loaded once for the run; materials added or removed meanwhile are not noticed.
  QN_TRY(auto items, state.db.with_lock(query_materials, std::optional<std::string>(), scope_for(**project)));
  std::vector<MaterialEntry> materials;
  materials.reserve(items.size());
  for (auto& item : items) {
    MaterialEntry entry{std::move(item), {}, {}, {}};
    entry.haystack = material_haystack(entry.item);
    entry.kind = effective_visual_kind(entry.item);
    entry.path = comparable_path(entry.item.file_path);
    materials.push_back(std::move(entry));
  }

  std::vector<ShotState> states;
  states.reserve(shots.size());
  for (const auto& shot : shots) {
    QN_TRY(ShotState shot_state, footage_state(state, shot));
    states.push_back(std::move(shot_state));
  }

  MaterialFillResult result;
  result.total = shots.size();
  PictureCheck pictures(data_dir);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const StoryboardShot& shot = shots[i];
    if (states[i].has_footage) {
      ++result.already;
      continue;
    }
    const std::vector<std::string> neighbours = neighbour_files(states, i);
    const ShotVisualQuery visual = split_visual_kind_and_query(shot.visual_kind, shot.image_prompt);
    const std::vector<std::string> terms = tokenize_material_query(visual.query);
    const std::uint64_t token_count = terms.size();
    // Without terms and kind the shot is not ranked, not even by its shot_type phrase.
    if (terms.empty() && visual.kind.empty()) {
      result.unmatched.push_back(shot.id);
      result.reshoot.push_back({shot.id, std::string(kReshootUnmatched), 0, 0, false, {}});
      continue;
    }
    const std::string phrase = to_lower_unicode(trim_unicode_whitespace(shot.shot_type));
    const std::vector<Candidate> candidates =
        rank_candidates(materials, visual, terms, phrase, neighbours, i < kOpeningShots);

    const Candidate* chosen = nullptr;
    for (const auto& candidate : candidates) {
      if (candidate.entry->item.kind == "image" && !pictures.usable(candidate.entry->item)) continue;
      chosen = &candidate;
      break;
    }
    if (chosen == nullptr) {
      result.unmatched.push_back(shot.id);
      result.reshoot.push_back(
          {shot.id, std::string(kReshootUnmatched), 0, token_count, false, unusable_titles(candidates)});
      continue;
    }

    const MaterialLibraryItem& item = chosen->entry->item;
    QN_CHECK(place_material(state, shot, item));
    if (item.kind == "image") ++result.filled_images;
    // Makes this choice visible to the next two shots: after a material goes to shot 0, shots 1
    // and 2 rank it as repeated, while shot 3 is out of its reach.
    states[i].library_file = chosen->entry->path;
    if (chosen->repeated) result.repeated.push_back(shot.id);
    ++result.filled;

    // Fewer than half of the terms found is doubtful: of 5 terms 2 hits are too few and 3 suffice,
    // of 4 terms 2 suffice. A shot without terms, matched by its phrase, is judged by kind alone.
    const bool few_hits = token_count > 0 && static_cast<double>(chosen->hits) < static_cast<double>(token_count) * 0.5;
    if (chosen->kind_mismatch || few_hits) {
      result.low_confidence.push_back(shot.id);
      result.reshoot.push_back(
          {shot.id, std::string(kReshootLowConfidence), chosen->hits, token_count, chosen->kind_mismatch, {}});
    }
  }
  return result;
}

}  // namespace quarnelle
