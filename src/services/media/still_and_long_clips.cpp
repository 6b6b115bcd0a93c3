/*
 * Makes clips from a shot's picture in two ways. The still path renders with ffmpeg first and
 * opens its task row only afterwards. The long path does all its checks, opens the row, then lets
 * LongVideoRun submit, poll and download one segment after another, feeding the tail frame of one
 * into the next, before ffmpeg joins them. The run writes progress and user cancellation to the
 * row itself, while the calling function records failure or completion and clears the work folder,
 * so both sides must agree on who has already ended the row.
 */
#include "services/media/still_and_long_clips.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "brenlow/media/image_checks.h"
#include "services/ffmpeg/ffmpeg_install.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/media/media_download.h"
#include "services/media/shot_image_data_url.h"
#include "services/media/shot_video_generation.h"
#include "services/media/shot_video_prompt.h"
#include "services/media/video_cancel_keys.h"
#include "services/media/video_poll_pacing.h"
#include "services/media/video_provider.h"
#include "services/media_tasks/media_job.h"
#include "services/media_tasks/media_progress.h"
#include "services/media_tasks/media_tasks.h"
#include "services/media_tasks/not_found.h"
#include "services/providers/image_provider.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_queries.h"
#include "shared/atomic_file.h"
#include "shared/base64.h"
#include "shared/logging.h"
#include "shared/media_path.h"
#include "shared/os_error.h"
#include "shared/time_format.h"
#include "shared/unicode.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSegmentSecs = 5;
constexpr std::uint32_t kMaxSegments = 6;

auto media_log() { return module_logger("quarnelle_lib::services::media"); }

std::string stamp_now(const AppHandle& handle) {
  return format_local_time(handle.runtime().clock().wall_now(), LocalStampFormat::Compact);
}

// A path that does not exist is no error for remove_all, and other failures are dropped, so
// cleanup cannot replace the result the caller is about to return.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// One run of the long video after its row exists.
class LongVideoRun {
 public:
  // State, handle, shot and media are kept as references, so the caller's objects must outlive the
  // run; the count and the folder path are its own copies.
  LongVideoRun(AppState& state, AppHandle& handle, const StoryboardShot& shot, const MediaJob& media,
               std::uint32_t count, fs::path work_dir)
      : state_(state), handle_(handle), shot_(shot), media_(media), count_(count), work_dir_(std::move(work_dir)) {}

  bool cancel_requested() const { return is_video_cancel_requested(state_.cancel_flags, shot_.id, shot_.chapter_id); }

  // The segment's clip address; Cancelled when a cancel is seen while polling
  // (the row is then already "cancelled").
  Result<std::string> poll_segment(const brenlow::MediaVendorAdapter& adapter, const std::string& vendor_task) {
    const VideoPollPacing pacing = video_poll_pacing(handle_);
    // Each pass checks for a cancel, waits one interval, then asks the vendor. A failed request
    // uses up an attempt like a pending answer does, so a vendor that stays unreachable still ends
    // in the timeout below.
    for (int attempt = 0; attempt < pacing.max_polls; ++attempt) {
      if (cancel_requested()) {
        media_.cancelled();
        cancelled_ = true;
        return fail(AppError::cancelled());
      }
      // A false result means the runtime is shutting down, which must not be recorded as a cancel
      // by the user.
      if (!handle_.runtime().wait_for(pacing.interval)) return stopped_by_shutdown();
      auto polled = brenlow::poll_video_task(adapter, vendor_task);
      if (!polled) {
        media_log()->warn("续写段轮询出错（将重试）: {}", polled.error().display());
        continue;
      }
      // Success and failure leave the loop; another state falls through to the next attempt.
      if (const auto* done = std::get_if<brenlow::VideoSucceeded>(&*polled)) return done->video_url;
      if (const auto* failed = std::get_if<brenlow::VideoFailed>(&*polled))
        return fail(
            AppError::custom(fmt::format("图生视频失败: {}", brenlow::explain_video_rejection(failed->reason))));
    }
    return fail(AppError::custom("续写段轮询超时（任务仍在云端）"));
  }

  // The last frame of a segment as a PNG data URL, or none (logged).
  std::optional<std::string> tail_frame(const std::string& ffmpeg, const fs::path& segment) const {
    // The same file name serves each segment. ffmpeg seeks to 0.2 seconds before the end and
    // writes one frame from there.
    const fs::path frame = work_dir_ / "last.png";
    auto extracted = run_ffmpeg(ffmpeg, {"-y", "-sseof", "-0.2", "-i", ffmpeg_path_arg(segment), "-frames:v", "1",
                                         "-q:v", "2", ffmpeg_path_arg(frame)});
    // Folds an ffmpeg failure and a read failure into one result, so both take the same fallback.
    // The frame file is removed before the result is checked, so a later segment cannot pick up a
    // stale one.
    Result<std::string> bytes = extracted ? read_file_bytes(frame) : Result<std::string>(fail(extracted.error()));
    std::error_code ignored;
    fs::remove(frame, ignored);
    if (!bytes) {
      media_log()->warn("抽取尾帧失败，下一段回退分镜图重锚定: {}", display_app_error(bytes.error()));
      return std::nullopt;
    }
    return "data:image/png;base64," + base64_encode(*bytes);
  }

  // Returns the joined clip's path relative to the data directory, which the caller stores in the
  // row. An error in any segment ends the whole run; segments already downloaded are not joined
  // into a shorter clip.
  Result<std::string> run(const brenlow::MediaVendorAdapter& adapter, const std::string& ffmpeg,
                          const std::string& shot_frame, const std::string& prompt, const std::string& stamp) {
    std::vector<fs::path> segments;
    std::optional<std::string> tail;
    for (std::uint32_t i = 0; i < count_; ++i) {
      // No new vendor job once the program is closing: nobody would follow it.
      if (handle_.runtime().stopping()) return stopped_by_shutdown();
      // Tested before each submission, so a cancel that arrives during a download or frame
      // extraction stops the run before another vendor job is started.
      if (cancel_requested()) {
        media_.cancelled();
        cancelled_ = true;
        return fail(AppError::cancelled());
      }
      media_.running(fmt::format("续写第 {}/{} 段", i + 1, count_));
      brenlow::VideoRequest request = brenlow::default_video_request();
      request.prompt = prompt;
      // Segments 0 and 3 start from the shot's picture, which limits how far the look can drift
      // along a chain of tail frames. With six segments, 1 and 2 continue from 0 and 1, and 4 and
      // 5 from 3 and 4. A missing tail also falls back to the picture.
      request.first_frame = (i % 3 == 0 || !tail) ? shot_frame : *tail;
      request.duration_secs = snap_clip_duration(kSegmentSecs);
      auto submitted = brenlow::submit_video_task(adapter, request);
      if (!submitted) return fail(map_media_error(submitted.error()));
      QN_TRY(auto url, poll_segment(adapter, *submitted));
      QN_TRY(auto bytes, download_video_bytes(url));
      const fs::path segment = work_dir_ / fmt::format("seg_{:02}.mp4", i);
      QN_CHECK(write_file_atomically(segment, bytes));
      // The last segment has no successor and needs no frame. A failed extraction assigns none
      // over the older tail, so the next segment restarts from the picture instead of a frame from
      // two segments back.
      if (i + 1 < count_) tail = tail_frame(ffmpeg, segment);
      segments.push_back(segment);
    }
    if (segments.empty()) return fail(AppError::invalid_input("没有可拼接的视频段"));
    const std::string relative =
        fmt::format("storyboard_videos/{}/{}/shot_{}_{}.mp4", shot_.project_id, shot_.chapter_id, shot_.id, stamp);
    const fs::path output = handle_.data_dir() / relative;
    std::error_code error;
    fs::create_directories(output.parent_path(), error);
    if (error) return fail(io_error_from_code(error));
    // Paths are quoted for the concat reader: a ' inside one is closed,
    // escaped and reopened, so a folder name cannot end the quoted text.
    std::vector<std::string> lines;
    // The lines follow segment order, which is playback order. Backslashes become slashes first,
    // because the quoting adds backslashes of its own that must survive: a'b is written as a'\''b.
    for (const fs::path& segment : segments) {
      std::string text = ffmpeg_path_arg(segment);
      std::replace(text.begin(), text.end(), '\\', '/');
      std::string quoted;
      for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      lines.push_back(fmt::format("file '{}'", quoted));
    }
    const fs::path list = work_dir_ / "concat.txt";
    QN_CHECK(write_file_atomically(list, fmt::format("{}", fmt::join(lines, "\n"))));
    // The concat reader refuses absolute paths unless -safe is 0. The joined stream is encoded
    // again as H.264 and AAC rather than copied.
    QN_CHECK(run_ffmpeg(ffmpeg, {"-y", "-f", "concat", "-safe", "0", "-i", ffmpeg_path_arg(list), "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", "-c:a", "aac", ffmpeg_path_arg(output)}));
    std::error_code ignored;
    fs::remove(list, ignored);
    return relative;
  }

  bool cancelled() const { return cancelled_; }
  bool stopped() const { return stopped_; }

 private:
  // The program is closing: the row is left "pending" and no event is sent,
  // so that the next start fails it as a run that never finished.
  Result<std::string> stopped_by_shutdown() {
    // The error is the same Cancelled that a user's cancel gives; only this flag lets the caller
    // tell them apart and leave the row and folder alone.
    stopped_ = true;
    return fail(AppError::cancelled());
  }

  AppState& state_;
  AppHandle& handle_;
  const StoryboardShot& shot_;
  const MediaJob& media_;
  std::uint32_t count_;
  fs::path work_dir_;
  // Set only after the row has been marked cancelled, which tells the caller not to mark it failed
  // as well.
  bool cancelled_ = false;
  bool stopped_ = false;
};

}  // namespace

// The division is done in double so that a remainder counts as a further segment: 5 gives 1, 6
// gives 1.2 and thus 2, and 12 gives 3. A target of 0 is raised to 1 and gives one segment; 100
// would give 20 and is capped at 6.
std::uint32_t long_video_segment_count(std::uint32_t target_secs) {
  const double wanted = std::ceil(std::max(static_cast<double>(target_secs), 1.0) / kSegmentSecs);
  return static_cast<std::uint32_t>(std::min(wanted, static_cast<double>(kMaxSegments)));
}

Result<MediaTask> generate_shot_still_video(AppState& state, AppHandle& handle, std::int64_t shot_id, double duration) {
  const std::string stamp = stamp_now(handle);
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  const std::string image_path(shot->image_path ? trim_unicode_whitespace(*shot->image_path) : "");
  if (image_path.empty()) return fail(AppError::invalid_input("请先给该分镜出图，再生成静图视频"));
  QN_TRY(auto image, resolve_media_path(handle.data_dir(), image_path));
  std::error_code error;
  if (!fs::exists(image, error)) return fail(AppError::invalid_input("分镜出图文件不存在"));
  // NaN needs its own case because clamp's comparisons are all false for it and would pass it
  // through. Otherwise 1 becomes 2 and 20 becomes 15.
  const double seconds = std::isnan(duration) ? 2.0 : std::clamp(duration, 2.0, 15.0);
  QN_TRY(auto ffmpeg, ensure_ffmpeg_installed(state.db, handle.data_dir(), handle));
  const std::string relative =
      fmt::format("storyboard_videos/{}/{}/shot_{}_{}_still.mp4", shot->project_id, shot->chapter_id, shot_id, stamp);
  const fs::path output = handle.data_dir() / relative;
  fs::create_directories(output.parent_path(), error);
  if (error) return fail(io_error_from_code(error));
  QN_CHECK(run_ffmpeg(ffmpeg, render_still_clip(image, output, seconds)));
  // A still clip is made here, not by a vendor: its row sends no events.
  QN_TRY(const MediaJob media, MediaJob::open(state, nullptr, shot_id, "video", std::nullopt));
  // If the finished state cannot be stored, the row is marked failed with that error, and the same
  // error goes to the caller.
  if (auto completed = media.done(relative); !completed) {
    media.failed(display_app_error(completed.error()));
    return fail(std::move(completed.error()));
  }
  return media.stored_row(MissingRowText::Plain);
}

Result<MediaTask> generate_shot_video_long(AppState& state, AppHandle& handle, std::int64_t shot_id,
                                           std::uint32_t target_secs) {
  const std::string stamp = stamp_now(handle);
  // Registered ahead of the provider checks and the ffmpeg installation, so a cancel sent during
  // those can be noticed at the first segment.
  state.cancel_flags.register_cancel_flag(shot_video_cancel_key(shot_id));
  QN_TRY(auto shot, state.db.with_lock(load_storyboard_shot, shot_id));
  if (!shot) return fail(AppError::not_found(shot_not_found_text(shot_id)));
  if (!shot->image_path || is_blank(*shot->image_path))
    return fail(AppError::invalid_input("请先给该分镜出图，再生成视频（图作首帧）"));
  const std::uint32_t count = long_video_segment_count(target_secs);
  // One segment needs no joining, so the job goes to the ordinary path, which opens its own row.
  // Clearing detached makes this call wait for the clip, as the long path does.
  if (count < 2) {
    ShotVideoJob job;
    job.shot_id = shot_id;
    job.duration_override = kSegmentSecs;
    job.detached = false;
    job.stamp = stamp;
    return generate_loaded_shot_video(state, handle, *shot, job);
  }
  media_log()->info("分镜 {} 尾帧续写：目标 {}s → {} 段（单段 {}s）", shot_id, target_secs, count, kSegmentSecs);
  QN_TRY(auto choice, choose_video_provider(state));
  QN_TRY(auto ffmpeg, ensure_ffmpeg_installed(state.db, handle.data_dir(), handle));
  QN_TRY(auto shot_frame, shot_image_data_url(state, handle.data_dir(), shot_id));
  const std::string prompt = build_video_prompt(*shot);
  // Opened after the provider, ffmpeg and picture are known to be available, so a request refused
  // by those checks leaves no row behind.
  QN_TRY(const MediaJob media, MediaJob::open(state, &handle.events(), shot_id, "video", choice.provider_id));
  const brenlow::MediaVendorAdapter adapter = video_adapter_for(choice.provider, choice.api_key);

  const fs::path work_dir = handle.data_dir() / "video_long_work" / fmt::format("{}_{}", shot_id, stamp);
  // Leftovers under the same shot and stamp would otherwise mix with the new segments.
  remove_quietly(work_dir);
  std::error_code error;
  fs::create_directories(work_dir, error);
  if (error) {
    // Nothing has been announced yet: the row alone says it failed.
    media.without_events().failed(error.message());
    return fail(io_error_from_code(error));
  }
  LongVideoRun run(state, handle, *shot, media, count, work_dir);
  auto joined = run.run(adapter, ffmpeg, shot_frame, prompt, stamp);
  if (!joined) {
    // A run stopped by the program's end keeps its work folder, as after a
    // crash; the next run of that shot and stamp clears it.
    if (run.stopped()) return fail(std::move(joined.error()));
    // After a cancel the row already has its final state, and marking it failed would overwrite
    // that.
    if (!run.cancelled()) media.failed(display_app_error(joined.error()));
    remove_quietly(work_dir);
    return fail(std::move(joined.error()));
  }
  if (auto completed = media.done(*joined); !completed) {
    media.failed(display_app_error(completed.error()));
    remove_quietly(work_dir);
    return fail(std::move(completed.error()));
  }
  // The joined clip lies under storyboard_videos, outside this folder, so only the segments and
  // other intermediate files go.
  remove_quietly(work_dir);
  return media.stored_row();
}

}  // namespace quarnelle
