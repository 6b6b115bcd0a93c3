/*
 * Makes AI pictures for a chapter's shots in sequence. The shots are loaded, narrowed to those
 * that suit AI, then split into a to-do list and a skipped list before any progress event goes
 * out. The loop reports each shot, generates it and checks the cancel flag, and a final load
 * returns the chapter as it then stands. The command wrapper supplies the stamp and registers the
 * flag that cancel_chapter_images sets.
 */
#include "services/storyboard/chapter_image_batch.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "services/providers/image_provider.h"
#include "services/storyboard/shot_queries.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_image_generation.h"
#include "shared/record_json.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

constexpr std::array<std::string_view, 5> kRealFootageKinds = {"实拍", "产品实拍", "使用场景", "录屏", "课件"};

void emit_progress(const AppHandle& handle, const ImageProgress& progress) {
  nlohmann::ordered_json payload = progress;
  handle.emit(kImageProgressEvent, payload);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const ImageProgress& progress) { write_record_json(out, progress); }

void to_json(nlohmann::ordered_json& out, const ChapterImagesOutcome& outcome) { write_record_json(out, outcome); }

// An empty visual kind is not in the list, so a shot with a prompt and no kind qualifies, while "
// 录屏 " is trimmed and turned down.
bool is_ai_image_shot(const StoryboardShot& shot) {
  if (is_blank(shot.image_prompt)) return false;
  const std::string_view kind = trim_unicode_whitespace(shot.visual_kind);
  return std::ranges::find(kRealFootageKinds, kind) == kRealFootageKinds.end();
}

Result<ChapterImagesOutcome> generate_chapter_images(AppState& state, AppHandle& handle, std::string_view stamp,
                                                     std::int64_t chapter_id, const CancelFlag& cancel,
                                                     bool overwrite) {
  QN_TRY(std::vector<StoryboardShot> shots, state.db.with_lock(load_chapter_shots, chapter_id));
  // Points into shots, which must therefore not be changed or resized while this list is in use.
  std::vector<const StoryboardShot*> eligible;
  for (const StoryboardShot& shot : shots)
    if (is_ai_image_shot(shot)) eligible.push_back(&shot);
  if (eligible.empty())
    return fail(AppError::invalid_input("本章没有可 AI 出图的分镜（实拍类镜头请用「一键铺满/填充素材」）"));

  std::vector<std::int64_t> todo;
  ChapterImagesOutcome outcome;
  for (const StoryboardShot* shot : eligible) {
    // Overwriting takes every eligible shot without looking up its source, so the skipped list
    // stays empty.
    if (overwrite) {
      todo.push_back(shot->id);
      continue;
    }
    QN_TRY(auto source, current_image_source(state, *shot));
    if (!source || *source == "ai") {
      todo.push_back(shot->id);
    } else {
      outcome.skipped_shot_ids.push_back(shot->id);
    }
  }

  // Every shot would fail without a vendor: say so before the batch starts.
  if (!todo.empty()) QN_CHECK(choose_image_provider(state));

  const std::uint64_t total = todo.size();
  for (std::size_t i = 0; i < todo.size(); ++i) {
    // A null flag means the batch cannot be cancelled from here.
    if (cancel && cancel->load()) break;
    emit_progress(handle, ImageProgress{todo[i], i + 1, total, "start", true, ""});
    ShotImageJob job;
    job.shot_id = todo[i];
    job.make_current = true;
    job.cancel = cancel;
    // The position suffix gives each shot its own stamp: stamp S yields S_0, then S_1. It counts
    // from 0, while the progress index counts from 1.
    job.stamp = fmt::format("{}_{}", stamp, i);
    auto made = generate_shot_image(state, handle, job);
    // A cancelled shot sends no "done", so its "start" may be the last event. The break still
    // leads to the final load, and the pictures finished before it are part of the answer.
    if (!made && made.error().is(AppErrorKind::Cancelled)) break;
    emit_progress(handle, made ? ImageProgress{todo[i], i + 1, total, "done", true, ""}
                               : ImageProgress{todo[i], i + 1, total, "done", false, display_app_error(made.error())});
  }

  // The list loaded at the start predates the new pictures, so it is read again.
  QN_TRY(outcome.shots, state.db.with_lock(load_chapter_shots, chapter_id));
  return outcome;
}

Result<ChapterImagesOutcome> generate_chapter_images_command(AppState& state, AppHandle& handle,
                                                             std::int64_t chapter_id, std::optional<bool> overwrite) {
  const std::string stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  // Registered under the same key that cancel_chapter_images builds; a different key here would
  // leave cancel requests without effect on this batch.
  CancelFlag flag = state.cancel_flags.register_cancel_flag(chapter_images_cancel_key(chapter_id));
  return generate_chapter_images(state, handle, stamp, chapter_id, flag, overwrite.value_or(false));
}

void cancel_chapter_images(CancelRegistry& registry, std::int64_t chapter_id) {
  registry.request_cancel(chapter_images_cancel_key(chapter_id));
}

}  // namespace quarnelle
