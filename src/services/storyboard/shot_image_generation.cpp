/*
 * Makes one picture for a shot: collects the prompt and reference pictures, calls the image
 * vendor, writes the bytes to a file and records that file as a candidate. Refusals while
 * collecting return before MediaJob::open, so no task is opened for them. Once the task is open,
 * every way out is reported through TaskReporter before the function returns. A file that fails
 * its size check or cannot be recorded is removed again. The command form fills a ShotImageJob and
 * registers a cancel flag under the shot's key, the same key cancel_shot_image uses.
 */
#include "services/storyboard/shot_image_generation.h"

#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "brenlow/media/image_vendor.h"
#include "services/media_tasks/data_url.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/unique_media_file.h"
#include "services/providers/image_provider.h"
#include "services/storyboard/image_validation.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_image_prompt.h"
#include "services/storyboard/shot_picture_inputs.h"
#include "services/storyboard/shot_picture_state.h"
#include "services/storyboard/shot_store.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

auto logger() { return module_logger("quarnelle_lib::services::storyboard"); }

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Picture files the user named. A relative text lies under the data
// directory (media path rules); every file must pass the import check, since
// its bytes leave the computer.
Result<std::vector<std::string>> collect_extra_file_images(const std::filesystem::path& data_dir,
                                                           const std::vector<std::string>& paths) {
  std::vector<std::string> pictures;
  for (const std::string& raw : paths) {
    // Tested before a file is opened, so paths beyond the limit are neither read nor checked.
    // Blank entries are skipped and use up no place.
    if (pictures.size() >= kMaxExtraReferences) break;
    const std::string text = trimmed(raw);
    if (text.empty()) continue;
    std::filesystem::path file{text};
    if (!file.is_absolute()) {
      QN_TRY(file, join_media_path_checked(data_dir, text));
    }
    // One refused file ends the whole collection with its error instead of being left out of the
    // request.
    QN_TRY(ValidatedImage picture, validate_image_file(file));
    pictures.push_back(make_data_url(stored_picture_media_type(text), picture.bytes));
  }
  return pictures;
}

// The run after its task row: every outcome goes to the row and as an event
// (media_job.h); a failure also to the shot.
class TaskReporter {
 public:
  // Takes over the job but merely refers to the state, which has to outlive the reporter.
  TaskReporter(AppState& state, MediaJob media) : state_(state), media_(std::move(media)) {}

  void submitted() const { media_.submitted(); }
  void cancelled() const {
    media_.cancelled();
    logger()->info("分镜 {} 出图已取消", media_.shot_id());
  }
  // The shot failed (unless it still has a picture), the row failed, the event sent.
  void failed(std::string_view text) const {
    // The shot is settled before media_.failed sends the event, so a listener that reloads the
    // shot on that event finds its new status.
    set_shot_status(state_, media_.shot_id());
    media_.failed(text);
  }
  // The picture is already the shot's candidate: the row's update is
  // bookkeeping and the event goes out whatever becomes of it.
  void done(std::string_view result_path) const { media_.done_best_effort(result_path); }

 private:
  AppState& state_;
  MediaJob media_;
};

// Ignores a failed removal, so that callers go on to report the error that led to the cleanup.
void remove_quietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

// Attempts 0 and 1 give the plain name and later ones add their number: shot 12 with stamp S and
// ext png gives "shot_12_S.png", then "shot_12_S_2.png".
std::string generated_picture_name(std::int64_t shot_id, std::string_view stamp, std::string_view ext,
                                   std::uint32_t attempt) {
  if (attempt <= 1) return fmt::format("shot_{}_{}.{}", shot_id, stamp, ext);
  return fmt::format("shot_{}_{}_{}.{}", shot_id, stamp, attempt, ext);
}

// Gives a value when the whole trimmed text is a decimal 64-bit integer: " +42 " gives 42, while
// "42abc" and a number out of range give none.
std::optional<std::int64_t> parse_shot_seed(const std::optional<std::string>& seed) {
  if (!seed) return std::nullopt;
  std::string_view text = trim_unicode_whitespace(*seed);
  // std::from_chars accepts a minus but no plus, so one plus is removed by hand. The minus test
  // then refuses "+-5", which would otherwise be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  // Catches blank text, a lone "+" and a doubled one such as "++5".
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // from_chars stops at the first character it cannot use, so the end pointer has to be compared
  // to refuse trailing text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<StoryboardShot> generate_shot_image(AppState& state, AppHandle& handle, const ShotImageJob& job) {
  const std::filesystem::path& data_dir = handle.data_dir();
  QN_TRY(ShotPictureInputs inputs, load_shot_picture_inputs(state, job.shot_id, job.extra_ref_shot_ids));
  const StoryboardShot& shot = inputs.shot;
  const std::string override_text = job.prompt_override ? trimmed(*job.prompt_override) : std::string();
  // An override is enough by itself; the refusal needs both the shot's prompt and the trimmed
  // override to be blank.
  if (is_blank(shot.image_prompt) && override_text.empty())
    return fail(AppError::invalid_input("该分镜还没有出图提示词，请先生成/填写"));
  QN_TRY(ImageProviderChoice provider, choose_image_provider(state));

  // The override replaces the built prompt entirely, while the negative prompt, seed and
  // references still come from the shot's inputs.
  const std::string prompt = override_text.empty() ? build_shot_image_prompt(inputs) : override_text;
  // References are sent in this order: the shot's own, then pictures of the extra shots, then the
  // user's files. kMaxExtraReferences is applied to the last two groups separately, not to their
  // sum.
  std::vector<std::string> references = shot_reference_images(data_dir, inputs);
  for (auto& picture : stored_image_data_urls(data_dir, extra_shot_ref_paths(inputs), kMaxExtraReferences))
    references.push_back(std::move(picture));
  QN_TRY(std::vector<std::string> files, collect_extra_file_images(data_dir, job.extra_ref_image_paths));
  for (auto& picture : files) references.push_back(std::move(picture));

  brenlow::ImageGenRequest request = brenlow::default_image_request();
  request.prompt = prompt;
  request.negative_prompt = shot_negative_prompt(inputs);
  // A stored seed that does not parse is sent as no seed and does not stop the run.
  request.seed = parse_shot_seed(shot.seed);
  request.reference_images = std::move(references);

  // The last step that may return without a report; the reporter exists from the next statement
  // on.
  QN_TRY(MediaJob media, MediaJob::open(state, &handle.events(), shot.id, "image", provider.provider_id));
  const TaskReporter report(state, std::move(media));
  report.submitted();

  const CancelFlag flag = job.cancel;
  const std::atomic<bool>* borrowed = job.call_cancelled;
  brenlow::MediaCallControl control;
  if (flag || borrowed) {
    // `flag` is copied into the callback, while `borrowed` is a plain pointer whose owner has to
    // keep it alive until the call returns. Either one being set aborts the call.
    control.abort = [flag, borrowed] { return (flag && flag->load()) || (borrowed != nullptr && borrowed->load()); };
  }
  Runtime& runtime = handle.runtime();
  // The wait wakes on the job's own flag, or on the borrowed one when the
  // job has none (a run has one or the other).
  const std::atomic<bool>* wake = flag ? flag.get() : borrowed;
  // Waiting on the flag lets a cancel cut a pause short instead of being noticed after the full
  // duration.
  control.wait = [&runtime, wake](std::chrono::milliseconds duration) { return runtime.wait_for(duration, wake); };
  auto generated = brenlow::generate_image(provider.vendor, request, control);
  // Tested before the general failure, so a cancelled run is reported as cancelled and does not
  // pass through set_shot_status here.
  if (!generated && generated.error().is_aborted()) {
    report.cancelled();
    return fail(AppError::cancelled());
  }
  if (!generated) {
    const std::string text = generated.error().display();
    report.failed(text);
    logger()->warn("分镜 {} 出图失败: {}", shot.id, text);
    return fail(map_media_error(generated.error()));
  }

  const std::string folder = fmt::format("storyboard_images/{}/{}", shot.project_id, shot.chapter_id);
  auto relative = reserve_unique_media_file(
      data_dir, folder,
      [&](std::uint32_t attempt) { return generated_picture_name(shot.id, job.stamp, generated->ext, attempt); },
      generated->bytes);
  if (!relative) {
    report.failed(display_app_error(relative.error()));
    return fail(std::move(relative).error());
  }
  const std::filesystem::path written = data_dir / std::filesystem::path(*relative);
  std::error_code ec;
  std::uintmax_t actual = std::filesystem::file_size(written, ec);
  // An unreadable size counts as 0, which sends a non-empty picture into the mismatch branch
  // below.
  if (ec) actual = 0;
  // Compares the file with the bytes held in memory before any row refers to it, so a picture cut
  // short does not become a candidate.
  if (actual != generated->bytes.size()) {
    const std::string text = fmt::format("出图落盘校验失败：应写入 {} 字节，实际 {} 字节（磁盘空间不足或写入被中断）",
                                         generated->bytes.size(), actual);
    remove_quietly(written);
    report.failed(text);
    logger()->error("分镜 {} {}", shot.id, text);
    return fail(AppError::custom(text));
  }

  // The seed the vendor reports, not the one requested; the candidate has none when the vendor
  // reports none.
  const std::optional<std::string> seed_text =
      generated->seed ? std::optional<std::string>(std::to_string(*generated->seed)) : std::nullopt;
  // Stores the prompt as it was sent, override included. job.make_current travels with the
  // candidate, so this function makes no separate update of the shot.
  auto recorded = save_shot_image_candidate(
      state, ShotImageCandidate{shot.id, *relative, "ai", prompt, seed_text, provider.provider_id, job.make_current});
  if (!recorded) {
    // Without a candidate row nothing would lead back to this file, so it is removed.
    remove_quietly(written);
    report.failed(display_app_error(recorded.error()));
    return fail(std::move(recorded).error());
  }
  report.done(*relative);
  // Read again because `shot` was loaded before the candidate was saved.
  return get_storyboard_shot(state, shot.id);
}

Result<StoryboardShot> generate_shot_image_command(AppState& state, AppHandle& handle, std::int64_t shot_id,
                                                   std::optional<std::string> prompt_override,
                                                   std::optional<std::vector<std::int64_t>> extra_ref_shot_ids,
                                                   std::optional<std::vector<std::string>> extra_ref_image_paths,
                                                   std::optional<bool> set_current) {
  ShotImageJob job;
  job.shot_id = shot_id;
  job.prompt_override = std::move(prompt_override);
  job.extra_ref_shot_ids = std::move(extra_ref_shot_ids).value_or(std::vector<std::int64_t>{});
  job.extra_ref_image_paths = std::move(extra_ref_image_paths).value_or(std::vector<std::string>{});
  // Leaving set_current out means the new picture becomes the current one.
  job.make_current = set_current.value_or(true);
  job.stamp = format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
  // Registered before the run starts, so a cancel that arrives while the inputs are loading is
  // already set when the vendor call begins.
  job.cancel = state.cancel_flags.register_cancel_flag(shot_image_cancel_key(shot_id));
  return generate_shot_image(state, handle, job);
}

// Requests the cancel under the shot's key; the running call notices it through its flag, and that
// run reports the outcome.
void cancel_shot_image(CancelRegistry& registry, std::int64_t shot_id) {
  registry.request_cancel(shot_image_cancel_key(shot_id));
}

}  // namespace quarnelle
