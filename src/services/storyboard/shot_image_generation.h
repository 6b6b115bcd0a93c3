#pragma once
// One AI picture for one storyboard shot: checks that there is something to
// draw and an image vendor, assembles prompt, negative prompt and reference
// pictures, asks the vendor while watching a cancel flag, stores the picture
// under a fresh name in storyboard_images/{project}/{chapter}, checks it on
// disk, records it as a candidate (optionally the current picture), and keeps
// a media-task row ("image": pending, then done, failed or cancelled) with
// "media://task-progress" events (submit, done, failed, cancelled).
//
// The command registers a fresh flag under "img:{shot}" (so a cancel sent
// before it started is forgotten); cancel_shot_image sets it. The chapter
// batch passes its own flag; the local RPC host passes its call's flag,
// raised when the client gives the call up.
//
// Thread-safety: callable from any thread. No lock is held while the vendor
// is asked; two runs for one shot write different files and the last one made
// current wins.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"
#include "shared/cancel.h"

namespace quarnelle {

// At most this many extra references of each kind (shots, files).
inline constexpr std::size_t kMaxExtraReferences = 3;

struct ShotImageJob {
  std::int64_t shot_id = 0;
  // Replaces the whole assembled prompt when not blank (trimmed).
  std::optional<std::string> prompt_override;
  std::vector<std::int64_t> extra_ref_shot_ids;
  std::vector<std::string> extra_ref_image_paths;
  bool make_current = true;
  // Null: the run cannot be stopped from outside.
  CancelFlag cancel;
  // A flag borrowed for the run (an RPC call's), read beside `cancel`; null:
  // none.
  const std::atomic<bool>* call_cancelled = nullptr;
  // Goes into the file name.
  std::string stamp;
};

// The file name of attempt n: "shot_{id}_{stamp}.{ext}", then
// "shot_{id}_{stamp}_{n}.{ext}" from attempt 2 on.
std::string generated_picture_name(std::int64_t shot_id, std::string_view stamp, std::string_view ext,
                                   std::uint32_t attempt);

// The shot's seed text trimmed and read as a base-10 signed 64-bit integer.
std::optional<std::int64_t> parse_shot_seed(const std::optional<std::string>& seed);

// Runs one generation and answers the shot as stored afterwards. Errors before
// the task row (none written): NotFound "分镜 '{}' 不存在"; InvalidInput
// "该分镜还没有出图提示词，请先生成/填写"; the image provider's errors
// (choose_image_provider); an extra reference file's refusal (its media path
// or validate_image_file). Then: Cancelled (task cancelled, shot unchanged);
// the vendor's failure mapped by map_media_error (shot failed unless it has a
// picture, task failed); a failed write, size check or candidate record (the
// file removed, shot and task failed). Every failure after the task row sends
// the matching event.
Result<StoryboardShot> generate_shot_image(AppState& state, AppHandle& handle, const ShotImageJob& job);

// The command: stamp from the clock's local time, a fresh flag under
// "img:{shot}", make-current unless `set_current` is false.
Result<StoryboardShot> generate_shot_image_command(AppState& state, AppHandle& handle, std::int64_t shot_id,
                                                   std::optional<std::string> prompt_override,
                                                   std::optional<std::vector<std::int64_t>> extra_ref_shot_ids,
                                                   std::optional<std::vector<std::string>> extra_ref_image_paths,
                                                   std::optional<bool> set_current);

// Sets the flag under "img:{shot}" (a set flag is stored when there is none).
void cancel_shot_image(CancelRegistry& registry, std::int64_t shot_id);

}  // namespace quarnelle
