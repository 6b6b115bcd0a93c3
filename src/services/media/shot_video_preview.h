#pragma once
// What a shot's clip would be asked for, shown before anything is sent: the
// motion prompt, the length, whether the shot has its first frame, whether
// the active video vendor takes a last frame, and the next shot that could
// give it.
//
// Thread-safety: callable from any thread; reads only.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/state.h"
#include "shared/app_error.h"
#include "shared/record_fields.h"

namespace quarnelle {

struct ShotVideoPreview {
  std::string prompt;
  std::uint32_t duration = 0;
  bool has_first_frame = false;
  bool supports_last_frame = false;
  std::optional<std::int64_t> next_shot_id;
  bool next_shot_has_image = false;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ShotVideoPreview, field("prompt", &R::prompt), field("duration", &R::duration),
                 field("has_first_frame", &R::has_first_frame), field("supports_last_frame", &R::supports_last_frame),
                 field("next_shot_id", &R::next_shot_id), field("next_shot_has_image", &R::next_shot_has_image));

namespace quarnelle {

// Keys in the order of the members; no next shot is null.
void to_json(nlohmann::ordered_json& out, const ShotVideoPreview& preview);

// NotFound "分镜 '{}' 不存在". Without a video provider (or any failure on the
// way) the last frame is not supported; the chapter's last shot has no next.
Result<ShotVideoPreview> preview_shot_video(AppState& state, std::int64_t shot_id);

}  // namespace quarnelle
