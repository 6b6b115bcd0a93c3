#pragma once
// The one-click fill of a chapter ("一键铺满"): every shot that does not yet
// show real footage gets the best-matching material of the library. A picture
// becomes the shot's current image (an "import" candidate), a clip its
// finished video (a done "video" media task without provider). Matching
// prefers the shot's visual kind, then the most search terms found, avoids
// the materials of the two shots on either side and, for the first three
// shots, prefers materials marked for the opening. Shots left without a
// match, or filled with low confidence, come back as reshoot entries.
//
// A shot already shows real footage when it has a finished video task, or
// its picture lies in the `materials` folder or is an imported copy of a
// material picture; a shot with only an AI picture is filled over.
//
// Locks: each load and write takes the database lock for itself, so other
// commands may run between two shots; there is no transaction around the
// run, and the shots placed before a failing write stay placed. Running it
// again skips the shots filled before and tries the others anew.

#include <cstdint>
#include <filesystem>

#include "core/state.h"
#include "services/materials/material_fill_records.h"
#include "shared/app_error.h"

namespace quarnelle {

// InvalidInput "一键铺满仅用于素材类作品（科普 / 带货 / 课程）" for a chapter
// without live shots, a work that cannot be loaded, and a work whose pictures
// are AI-made only (novel, kids); nothing is changed then. A picture
// material whose path leaves the media folders or whose file fails the
// picture check is skipped with a warning, never an error.
Result<MaterialFillResult> fill_chapter_with_materials(AppState& state, const std::filesystem::path& data_dir,
                                                       std::int64_t chapter_id);

}  // namespace quarnelle
