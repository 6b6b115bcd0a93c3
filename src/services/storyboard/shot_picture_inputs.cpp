#include "services/storyboard/shot_picture_inputs.h"

#include <set>

#include "services/projects/project_queries.h"
#include "services/story_bible/story_bible_queries.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_store.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

Result<std::optional<ShotPictureInputs>> read_inputs(database::Connection& connection, std::int64_t shot_id,
                                                     const std::vector<std::int64_t>& extra_ref_shot_ids) {
  QN_TRY(auto shot, load_storyboard_shot(connection, shot_id));
  if (!shot) return std::optional<ShotPictureInputs>();
  ShotPictureInputs inputs;
  inputs.shot = std::move(*shot);
  const StoryboardShot& own = inputs.shot;
  if (auto project = load_project_row(connection, own.project_id); project && *project)
    inputs.art_style = std::move((*project)->art_style);
  if (!own.characters.empty()) {
    if (auto characters = load_project_characters(connection, own.project_id))
      inputs.characters = std::move(*characters);
  }
  if (!trim_unicode_whitespace(own.scene).empty()) {
    if (auto shots = load_chapter_shots(connection, own.chapter_id)) inputs.chapter_shots = std::move(*shots);
  }
  std::set<std::int64_t> seen;
  for (std::int64_t id : extra_ref_shot_ids) {
    if (id == own.id || !seen.insert(id).second) continue;
    if (auto other = load_storyboard_shot(connection, id); other && *other)
      inputs.extra_shots.push_back(std::move(**other));
  }
  return std::optional<ShotPictureInputs>(std::move(inputs));
}

}  // namespace

Result<ShotPictureInputs> load_shot_picture_inputs(AppState& state, std::int64_t shot_id,
                                                   const std::vector<std::int64_t>& extra_ref_shot_ids) {
  QN_TRY(auto inputs, state.db.with_lock(read_inputs, shot_id, extra_ref_shot_ids));
  if (!inputs) return fail(shot_not_found(shot_id));
  return std::move(*inputs);
}

}  // namespace quarnelle
