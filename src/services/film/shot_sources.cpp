#include "services/film/shot_sources.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <system_error>

#include "services/media_tasks/media_tasks.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "shared/media_path.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

std::optional<std::string> latest_done_media_result(AppState& state, std::int64_t shot_id, std::string_view kind) {
  auto tasks = list_media_tasks_for_shot(state, shot_id, kind);
  if (!tasks) return std::nullopt;
  for (const auto& task : *tasks) {
    if (task.status != "done") continue;
    if (!task.result_path || is_blank(*task.result_path)) return std::nullopt;
    return *task.result_path;
  }
  return std::nullopt;
}

std::optional<ShotPicture> resolve_shot_video(AppState& state, const fs::path& data_dir, const StoryboardShot& shot) {
  if (auto rel = latest_done_media_result(state, shot.id, "video")) {
    auto path = resolve_stored_media_path(data_dir, *rel, "视频");
    if (!path) return std::nullopt;
    const bool image = has_image_extension(*rel) && sniff_image_file(*path);
    return ShotPicture{image ? ShotPicture::Kind::Image : ShotPicture::Kind::Video, *path};
  }
  if (shot.image_path && !is_blank(*shot.image_path)) {
    const std::string& image_path = *shot.image_path;
    auto load_candidates = [&]() -> Result<std::vector<MediaCandidate>> {
      QN_TRY(auto images, state.db.with_lock(load_shot_images, shot.id));
      std::vector<MediaCandidate> candidates;
      for (const auto& image : images) candidates.push_back({image.path, image.source});
      return candidates;
    };
    if (is_material_media_path(image_path, load_candidates)) {
      auto path = resolve_stored_media_path(data_dir, image_path, "素材图");
      if (!path) return std::nullopt;
      return ShotPicture{ShotPicture::Kind::Image, *path};
    }
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_shot_voice(AppState& state, const fs::path& data_dir, std::int64_t shot_id) {
  auto rel = latest_done_media_result(state, shot_id, "tts");
  if (!rel) return std::nullopt;
  return resolve_stored_media_path(data_dir, *rel, "配音");
}

std::uint32_t frames_for_secs(double seconds) {
  if (!std::isfinite(seconds)) return 1;
  const double frames = std::round(seconds * 30.0);
  if (frames < 1) return 1;
  if (frames > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(frames);
}

std::string frames_secs_text(std::uint32_t frames) { return fmt::format("{:.6f}", frames / 30.0); }

FitChoice choose_fit(const std::optional<VideoGeometry>& geometry, bool crop_setting) {
  if (!geometry) return {crop_setting, false};
  const std::int64_t w = geometry->width, h = geometry->height, sn = geometry->sar_num, sd = geometry->sar_den;
  const bool fix = sn != 0 && sd != 0 && sn != sd;
  const bool nine_sixteen = fix ? w * sn * 16 == h * sd * 9 : w * 16 == h * 9;
  return {crop_setting || nine_sixteen, fix};
}

std::string fit_filter_chain(bool crop) {
  if (crop) {
    return fmt::format(",scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},setsar=1,format=yuv420p[v]", 1080,
                       1920, 1080, 1920);
  }
  return fmt::format(
      ",split=2[bg][fg];[bg]scale={}:{}:force_original_aspect_ratio=increase,crop={}:{},boxblur=luma_radius=10:luma_"
      "power=2,scale={}:{},eq=brightness=-0.08[bgb];[fg]scale={}:{}:force_original_aspect_ratio=decrease:force_"
      "divisible_by=2[fgs];[bgb][fgs]overlay=(W-w)/2:(H-h)/2,setsar=1,format=yuv420p[v]",
      270, 480, 270, 480, 1080, 1920, 1080, 1920);
}

std::string bt709_filter() { return "scale=out_color_matrix=bt709:out_range=tv"; }

std::string colour_tag_filter() { return "setparams=range=tv:colorspace=bt709:color_primaries=bt709:color_trc=bt709"; }

FfmpegArgs film_colour_args() {
  return {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"};
}

FfmpegArgs film_encode_args() {
  return {"-c:v",    "libx264", "-preset", "veryfast", "-crf",  "23",  "-pix_fmt",
          "yuv420p", "-c:a",    "aac",     "-ar",      "44100", "-ac", "2"};
}

Result<double> render_shot_segment(const std::string& ffmpeg, const fs::path& input,
                                   const std::optional<fs::path>& voice, double seconds, bool crop_setting,
                                   const fs::path& output) {
  std::error_code error;
  fs::create_directories(output.parent_path(), error);
  if (error) return fail(io_error_from_code(error));
  const std::uint32_t frames = frames_for_secs(seconds);
  const std::string length = frames_secs_text(frames);
  const VideoStreamFacts source = probe_video_stream(ffmpeg, input);
  const FitChoice fit = choose_fit(source.geometry, crop_setting);
  // The time stamps start at zero before the frame rate is set: ffmpeg 7
  // gives a stream whose stamps setpts changed no frame rate, and the
  // encoder would then fall back to 25 fps.
  std::string video =
      fmt::format("[0:v]{}setpts=PTS-STARTPTS,fps={},tpad=stop_mode=clone:stop_duration={},trim=end_frame={}",
                  fit.fix_pixels ? "scale=trunc(iw*sar/2)*2:ih,setsar=1," : "", 30, length, frames) +
      fit_filter_chain(fit.crop);
  // Every segment holds BT.709 limited-range pictures, whatever its source
  // (an RGB picture, an untagged clip), so the film is what its tags say; a
  // source that is so already is not converted again. The frames carry the
  // tags too, as ffmpeg 7's encoders take them from there.
  const bool convert = !source.colour || !is_bt709_limited(*source.colour);
  video.insert(video.size() - 3, "," + (convert ? bt709_filter() + "," : std::string()) + colour_tag_filter());
  FfmpegArgs args{"-y", "-i", ffmpeg_path_arg(input)};
  if (voice) {
    args.insert(args.end(),
                {"-i", ffmpeg_path_arg(*voice), "-filter_complex",
                 fmt::format("{};[1:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,adelay={}:all=1,"
                             "apad,atrim=end_sample={},asetpts=PTS-STARTPTS[a]",
                             video, 44100, 250, std::uint64_t{frames} * 1470),
                 "-map", "[v]", "-map", "[a]"});
  } else {
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=channel_layout=stereo:sample_rate={}", 44100),
                             "-filter_complex", video, "-map", "[v]", "-map", "1:a"});
  }
  auto encode = film_encode_args();
  args.insert(args.end(), encode.begin(), encode.end());
  auto colour = film_colour_args();
  args.insert(args.end(), colour.begin(), colour.end());
  args.insert(args.end(), {"-t", length, ffmpeg_path_arg(output)});
  QN_CHECK(run_ffmpeg(ffmpeg, args));
  return frames / 30.0;
}

}  // namespace quarnelle
