#pragma once
// Recording a shot's pictures: every picture made, imported or filled in for a
// shot becomes a live `shot_image` candidate, and making one current writes
// the shot's image_path, status "done" and seed. A failed picture attempt
// marks the shot "failed" unless it still has a picture.
//
// Thread-safety: callable from any thread; save_shot_image_candidate holds the
// database lock for its whole transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ShotImageCandidate {
  std::int64_t shot_id = 0;
  std::string path;  // relative to the data directory
  std::string source;  // "ai", "import" or "user"
  std::string prompt_snapshot;
  std::optional<std::string> seed;
  std::optional<std::int64_t> provider_id;
  bool make_current = false;
};

// In one transaction: NotFound "分镜 '{}' 不存在" for a shot that is not live;
// when making current over a picture that no live candidate records, that
// picture is first kept as an "ai" candidate (with the shot's prompt and
// seed) so it is not lost; then the newest live candidate with exactly this
// path is reused, or a new one is inserted; when making current the shot takes
// the path, status "done" and the given seed. Answers the candidate's id.
Result<std::int64_t> save_shot_image_candidate(AppState& state, const ShotImageCandidate& candidate);

// Marks the live shot "failed" unless it has a picture (a non-blank
// image_path). Every failure is swallowed: the caller is already reporting one.
void set_shot_status(AppState& state, std::int64_t shot_id);

}  // namespace quarnelle
