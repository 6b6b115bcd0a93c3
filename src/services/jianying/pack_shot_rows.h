#pragma once
// The shot list of a publish pack: every shot of the exported chapter judged
// on where its words, picture and voice came from (shot_provenance.h), with
// remarks on what changed after the film was generated and the material
// library items whose pictures the film uses.
//
// Thread-safety: any thread; takes the database lock per lookup.

#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "services/film/film_records.h"
#include "services/jianying/shot_provenance.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

struct UsedMaterial {
  std::string title;
  bool deleted = false;
  bool operator==(const UsedMaterial&) const = default;
};

struct PackShotRows {
  std::vector<PackShotRow> rows;      // one per shot, in the given order
  std::vector<UsedMaterial> materials; // by first appearance, one per title
};

// Only the film's updated_at is read (timestamps compare as texts). The first
// database error ends the run; missing records are no error.
Result<PackShotRows> build_pack_shot_rows(AppState& state, const std::filesystem::path& data_dir,
                                          const FilmTask& film, const std::vector<StoryboardShot>& shots);

}  // namespace quarnelle
