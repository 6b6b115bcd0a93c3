#pragma once
// Everything one shot's picture is made from, read in one database scope: the
// shot, its work's art style, the work's characters (when the shot names
// any), the chapter's shots (when the shot has a scene, for the scene
// reference) and the shots named as extra references. The prompt builders of
// shot_image_prompt.h are pure functions of it; picture files are read after
// the lock is released.
//
// Thread-safety: callable from any thread; takes the database lock once.

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "services/story_bible/character_records.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ShotPictureInputs {
  StoryboardShot shot;
  // The work's art style as stored; empty when the work is missing, cannot be
  // read or has none.
  std::string art_style;
  // The work's characters; empty when the shot names none or they cannot be
  // read.
  std::vector<Character> characters;
  // The chapter's live shots, the shot among them; empty when the shot has no
  // scene or they cannot be read.
  std::vector<StoryboardShot> chapter_shots;
  // The live shots named as extra references, in the order named, each once;
  // the shot itself and shots that are gone or cannot be read left out.
  std::vector<StoryboardShot> extra_shots;
};

// NotFound "分镜 '{}' 不存在" when no live shot has the id, and the failures of
// the lock or of reading the shot. Any other read that fails leaves its part
// empty, so the picture falls back to the default style, the plain picture
// text or no reference.
Result<ShotPictureInputs> load_shot_picture_inputs(AppState& state, std::int64_t shot_id,
                                                   const std::vector<std::int64_t>& extra_ref_shot_ids = {});

}  // namespace quarnelle
