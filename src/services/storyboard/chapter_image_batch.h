#pragma once
// A chapter image batch: every shot of a chapter that can carry an AI picture
// gets a new one, one shot after the other, as one long cancellable job. The
// front end follows it through "storyboard://image-progress" ("start" before
// each shot, "done" after it) and stops it with cancel_chapter_images (key
// "img-batch:{chapter}"). Each picture is made by generate_shot_image with
// the batch's own flag, so a cancel also stops the shot in progress.
//
// Which shots: an image prompt that is not blank and a visual kind that is not
// real footage ("实拍", "产品实拍", "使用场景", "录屏", "课件", compared
// exactly after trimming). Without `overwrite`, shots whose current picture
// came from elsewhere than AI generation (an import, a material) are left out
// and listed; shots with no picture or an AI picture get a new one.
//
// Thread-safety: callable from any thread; batches of different chapters run
// independently. No lock is held while a picture is generated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/state.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"
#include "shared/cancel.h"
#include "shared/record_fields.h"

namespace quarnelle {

inline constexpr std::string_view kImageProgressEvent = "storyboard://image-progress";

// The payload of "storyboard://image-progress"; keys shotId, index (1-based
// in the to-do list), total (the to-do count), phase, ok, error.
struct ImageProgress {
  std::int64_t shot_id = 0;
  std::uint64_t index = 0;
  std::uint64_t total = 0;
  std::string phase;  // "start" or "done"
  bool ok = true;
  std::string error;  // the failure's display text for a failed "done"
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ImageProgress, field("shotId", &R::shot_id), field("index", &R::index),
                 field("total", &R::total), field("phase", &R::phase), field("ok", &R::ok), field("error", &R::error));

namespace quarnelle {

void to_json(nlohmann::ordered_json& out, const ImageProgress& progress);

struct ChapterImagesOutcome {
  std::vector<StoryboardShot> shots;  // every live shot of the chapter afterwards
  std::vector<std::int64_t> skipped_shot_ids;
};

}  // namespace quarnelle

QN_RECORD_FIELDS(quarnelle::ChapterImagesOutcome, field("shots", &R::shots),
                 field("skipped_shot_ids", &R::skipped_shot_ids));

namespace quarnelle {

// shots, skipped_shot_ids.
void to_json(nlohmann::ordered_json& out, const ChapterImagesOutcome& outcome);

bool is_ai_image_shot(const StoryboardShot& shot);

// The batch. A failed shot is reported in its "done" event and the batch goes
// on; a cancel (before a shot, or during one) ends it without error. Errors:
// the shots' load, InvalidInput "本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/
// 填充素材」）" (before any event), the first failing source look-up, the
// image provider's errors (choose_image_provider, before any event, when a
// shot is to get a picture), the final load.
Result<ChapterImagesOutcome> generate_chapter_images(AppState& state, AppHandle& handle, std::string_view stamp,
                                                     std::int64_t chapter_id, const CancelFlag& cancel,
                                                     bool overwrite);

// The command: stamp from the clock's local time, a fresh flag under
// "img-batch:{chapter}".
Result<ChapterImagesOutcome> generate_chapter_images_command(AppState& state, AppHandle& handle,
                                                             std::int64_t chapter_id, std::optional<bool> overwrite);

// Sets the flag under "img-batch:{chapter}"; answers at once.
void cancel_chapter_images(CancelRegistry& registry, std::int64_t chapter_id);

}  // namespace quarnelle
