#include "services/film/film_assembly.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "database/settings_store.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/film/film_failure.h"
#include "services/film/shot_sources.h"
#include "services/film/system_stop.h"
#include "services/media/audio_probe.h"
#include "services/media/video_probe.h"
#include "services/projects/project_queries.h"
#include "services/storyboard/not_found.h"
#include "services/storyboard/shot_image_candidates.h"
#include "services/storyboard/shot_queries.h"
#include "services/subtitle/subtitle_burn.h"
#include "services/subtitle/subtitle_text.h"
#include "shared/ascii.h"
#include "shared/logging.h"
#include "shared/os_error.h"
#include "shared/unicode.h"

namespace quarnelle {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> logger() { return module_logger("quarnelle_lib::services::film"); }

std::optional<std::string> setting(AppState& state, std::string_view key) {
  auto value = read_app_config(state.db, key);
  if (!value) return std::nullopt;
  return *value;
}

std::string path_text(const fs::path& path) { return to_valid_utf8(path.native()); }

// The error text without ffmpeg's banner lines.
std::string without_banner(const std::string& text) {
  std::string out;
  std::string_view rest = text;
  bool first = true;
  while (true) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!is_banner_line(line)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return out;
}

std::string last_non_blank_line(const std::string& text) {
  std::string_view rest = text;
  std::string_view last;
  while (true) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!is_blank(line)) last = line;
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }
  return std::string(trim_unicode_whitespace(last));
}

// Sixtieths of a second to whole centiseconds, as the subtitle windows use.
std::uint64_t sixtieths_to_cs(std::uint64_t v) { return v == 0 ? 0 : (100 * v - 4) / 60; }

struct Segment {
  fs::path path;
  std::uint32_t frames = 0;
};

// The length of one shot's segment in seconds.
double shot_length(const std::string& ffmpeg, const StoryboardShot& shot, const std::optional<fs::path>& voice) {
  if (!voice) return default_still_secs(shot.shot_type);
  auto d = probe_clip_duration(ffmpeg, *voice);
  return d ? std::max(*d + 0.25 + 0.5, 1.6) : 3.25;
}

Result<Segment> render_still_segment(const FilmJob& job, const StoryboardShot& shot, const fs::path& image,
                                     const std::optional<fs::path>& voice, double seconds, bool crop,
                                     const fs::path& segment) {
  const std::string label = fmt::format("镜头 {}（分镜 id {}）", shot.shot_no, shot.id);
  const std::string name = path_text(image.filename());
  if (auto valid = validate_video_file(job.ffmpeg, image); !valid) {
    if (valid.error().stopped_by_signal) return fail(valid.error());
    return fail(AppError::custom(fmt::format(
        "{}的画面图片「{}」无法解码（文件可能已损坏或不是图片），请换一张图片或删掉该镜的这条画面后重试。\n{}", label,
        name, valid.error().text)));
  }
  const fs::path still = replace_extension(segment, "still_src.mp4");
  const double still_secs = frames_for_secs(seconds) / 30.0;
  const double limit = std::max(2 * still_secs, 120.0);
  auto made = run_ffmpeg_with_timeout(
      job.ffmpeg, render_still_clip(image, still, still_secs),
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(limit)));
  Result<double> length = 0.0;
  if (made) {
    length = render_shot_segment(job.ffmpeg, still, voice, seconds, crop, segment);
  } else if (made.error().stopped_by_signal) {
    length = fail(made.error());
  } else {
    logger()->warn("[成片] {}的图片「{}」做静图段失败，改用普通合段（无推近）: {}", label, name, made.error().text);
    length = render_shot_segment(job.ffmpeg, image, voice, seconds, crop, segment);
    if (!length && !length.error().stopped_by_signal) {
      std::error_code ignored;
      fs::remove(still, ignored);
      return fail(AppError::custom(
                      fmt::format("{}的画面图片「{}」无法合成：{}", label, name, without_banner(length.error().text)))
                      .because(length.error().cause));
    }
  }
  std::error_code ignored;
  fs::remove(still, ignored);
  if (!length) return fail(length.error());
  return Segment{segment, frames_for_secs(*length)};
}

// A video shot's segment failed: which shot, what is wrong with its files and
// what to do first, then ffmpeg's own last lines. A full disk and a stop from
// outside are no fault of the shot and are answered as they are.
AppError shot_clip_failure(const StoryboardShot& shot, const fs::path& clip, const std::optional<fs::path>& voice,
                           const AppError& error) {
  if (error.is_disk_full() || error.stopped_by_signal) return error;
  const std::string label = fmt::format("镜头 {}（分镜 id {}）", shot.shot_no, shot.id);
  const std::string name = path_text(clip.filename());
  constexpr std::string_view redo = "请重新导入或重新生成这一镜的视频后再合成";
  std::error_code ignored;
  std::string headline;
  if (!fs::is_regular_file(clip, ignored)) {
    headline = fmt::format("{}的视频文件「{}」不见了（可能已被删除或移走），{}", label, name, redo);
  } else if (auto problem = clip_file_problem(clip)) {
    headline = fmt::format("{}的视频「{}」无法读取：{}，{}", label, name, *problem, redo);
  } else if (voice && !probe_audio_content(*voice)) {
    headline = fmt::format("{}的配音「{}」无法读取（文件可能已损坏），请重新配音后再合成", label,
                           path_text(voice->filename()));
  } else {
    headline = fmt::format("{}的视频「{}」合成失败，文件可能已损坏，{}", label, name, redo);
  }
  // ffmpeg's library banner says nothing about the clip.
  return AppError::custom(fmt::format("{}\n{}", headline, without_banner(display_app_error(error))));
}

struct JoinPlan {
  FfmpegArgs args;
  bool cross_fade = false;
  TransitionPlan plan;
};

JoinPlan join_arguments(const std::vector<Segment>& segments, const FilmJob& job, const fs::path& output) {
  JoinPlan join;
  std::vector<std::uint32_t> frames;
  for (const auto& s : segments) frames.push_back(s.frames);
  const auto transition = canonical_transition_name(job.transition_name);
  const std::size_t n = segments.size();
  join.args.push_back("-y");
  for (const auto& s : segments) {
    join.args.push_back("-i");
    join.args.push_back(path_text(s.path));
  }
  std::string filter;
  if (transition && n > 1) {
    join.cross_fade = true;
    join.plan = transition_plan(frames, job.transition_secs);
    const std::string t = frames_secs_text(join.plan.transition_frames);
    for (std::size_t k = 0; k < n; ++k) filter += input_normalise_chain(k, frames[k], true);
    std::string video = "v0";
    std::string audio = "a0";
    for (std::size_t k = 1; k < n; ++k) {
      const std::string video_out = k == n - 1 ? "vjoin" : fmt::format("vx{}", k);
      const std::string audio_out = k == n - 1 ? "aout" : fmt::format("ax{}", k);
      const std::uint32_t at = join.plan.offsets[k];
      // Frames are stamped in thirtieths of a second: the offset falls on
      // frame `at` exactly.
      const std::string offset = at == 0 ? "0" : fmt::format("{:.6f}", at / 30.0);
      filter += fmt::format("[{}][v{}]xfade=transition={}:duration={}:offset={}[{}];", video, k, *transition, t, offset,
                            video_out);
      filter += fmt::format("[{}][a{}]acrossfade=d={}[{}];", audio, k, t, audio_out);
      video = video_out;
      audio = audio_out;
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) filter += input_normalise_chain(k, frames[k], false);
    for (std::size_t k = 0; k < n; ++k) filter += fmt::format("[v{}][a{}]", k, k);
    filter += fmt::format("concat=n={}:v=1:a=1[vjoin][aout];", n);
  }
  filter += fmt::format("[vjoin]{}[vout]", colour_tag_filter());
  join.args.insert(join.args.end(), {"-filter_complex", filter, "-map", "[vout]", "-map", "[aout]"});
  auto encode = film_encode_args();
  join.args.insert(join.args.end(), encode.begin(), encode.end());
  auto colour = film_colour_args();
  join.args.insert(join.args.end(), colour.begin(), colour.end());
  // The index first, so a player or an upload can start before the whole
  // file is read.
  join.args.insert(join.args.end(), {"-movflags", "+faststart"});
  join.args.push_back(path_text(output));
  return join;
}

// One window per segment in centiseconds.
std::vector<std::pair<std::uint64_t, std::uint64_t>> subtitle_windows(const JoinPlan& join,
                                                                      const std::vector<Segment>& segments) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
  const std::size_t n = segments.size();
  if (join.cross_fade) {
    const auto& p = join.plan;
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t start = k == 0 ? 0 : 2ull * p.offsets[k] + p.transition_frames;
      std::uint64_t end = k + 1 == n ? 2ull * p.total_frames : 2ull * p.offsets[k + 1] + p.transition_frames;
      windows.emplace_back(sixtieths_to_cs(start), sixtieths_to_cs(end));
    }
  } else {
    std::uint64_t before = 0;
    for (const auto& s : segments) {
      windows.emplace_back(sixtieths_to_cs(2 * before), sixtieths_to_cs(2 * (before + s.frames)));
      before += s.frames;
    }
  }
  return windows;
}

bool burn_wanted(AppState& state, const FilmRenderOptions& options, const std::optional<Project>& project) {
  switch (options.subtitle_burn) {
    case SubtitleBurn::Off: return false;
    case SubtitleBurn::On: return true;
    case SubtitleBurn::FromSettings: return project && subtitle_burn_enabled(state.db, project->content_type).burn;
  }
  return false;
}

// Encodes the film, with subtitles when they can be burned; adds the notices
// of what was left out.
Status encode_film(AppState& state, const fs::path& data_dir, const FilmJob& job, const JoinPlan& join,
                   const std::vector<Segment>& segments, const std::optional<Project>& project,
                   std::vector<std::string>& notices) {
  if (!burn_wanted(state, job.options, project)) return run_ffmpeg(job.ffmpeg, join.args);
  const SubtitleStyle style = job.options.subtitle_style.value_or(subtitle_style_setting(state.db));
  auto windows = subtitle_windows(join, segments);
  std::vector<AssCue> cues;
  for (std::size_t k = 0; k < std::min(windows.size(), job.shots.size()); ++k) {
    auto text = shot_subtitle_text(job.shots[k]);
    if (!text) continue;
    auto timed = time_subtitle_pages(build_subtitle_pages(*text, style), windows[k].first, windows[k].second);
    cues.insert(cues.end(), timed.begin(), timed.end());
  }
  if (cues.empty()) {
    notices.push_back("本章已出视频的分镜都没有对白 / 旁白（或只有 emoji），未烧录字幕");
    return run_ffmpeg(job.ffmpeg, join.args);
  }
  if (!ffmpeg_has_subtitles_filter(job.ffmpeg)) {
    notices.push_back(
        "当前 ffmpeg 不支持字幕烧录（没有 subtitles 滤镜 / libass），本次成片未烧字幕；字幕仍保留在剪映草稿里");
    return run_ffmpeg(job.ffmpeg, join.args);
  }
  auto font = ensure_subtitle_font(data_dir);
  if (!font) {
    notices.push_back(display_app_error(font.error()));
    return run_ffmpeg(job.ffmpeg, join.args);
  }
  std::error_code error;
  fs::create_directories(job.scratch_dir / "fonts", error);
  Status files = error ? Status(fail(io_error_from_code(error))) : Status{};
  if (files) files = quarnelle::copy_file(font->font_path, job.scratch_dir / "fonts" / "NotoSansCJKsc-Bold-GB2312.otf");
  if (files) {
    std::ofstream out(job.scratch_dir / "subs.ass", std::ios::binary | std::ios::trunc);
    out << write_ass_document(subtitle_ass_style(style), cues);
    out.close();
    if (!out) files = fail(AppError::io("无法写入 subs.ass"));
  }
  if (!files) {
    notices.push_back(subtitle_file_notice(files.error().text));
    return run_ffmpeg(job.ffmpeg, join.args);
  }
  FfmpegArgs burn = join.args;
  for (std::size_t i = 0; i + 1 < burn.size(); ++i) {
    if (burn[i] == "-filter_complex") {
      burn[i + 1] += fmt::format(";[vout]format=yuv420p,subtitles=filename={}:fontsdir={},{}[vsub]", "subs.ass",
                                 "fonts", colour_tag_filter());
    }
    if (burn[i] == "-map" && burn[i + 1] == "[vout]") burn[i + 1] = "[vsub]";
  }
  auto burned = run_ffmpeg_in(job.ffmpeg, burn, job.scratch_dir);
  if (burned) return {};
  // Stopped from outside, a second try would meet the same shortage.
  if (burned.error().stopped_by_signal) return burned;
  logger()->warn("字幕烧录失败，改出无字幕成片: {}", burned.error().text);
  notices.push_back(fmt::format("字幕烧录失败，已输出无字幕成片（{}）", last_non_blank_line(burned.error().text)));
  return run_ffmpeg(job.ffmpeg, join.args);
}

// Mixes the music under the film's sound. A mix that fails leaves the film
// without music (with a notice when the music was named); only a mix that a
// signal from outside stopped fails the render.
Status mix_music(AppState& state, const fs::path& data_dir, const FilmJob& job, const Project& project,
                 const fs::path& film, std::vector<std::string>& notices) {
  const BgmChoice& choice = job.options.bgm;
  std::string rel;
  if (choice.mode == BgmChoice::Mode::None) return {};
  rel = choice.mode == BgmChoice::Mode::File ? choice.path : project.bgm_path.value_or("");
  if (is_blank(rel)) return {};
  const bool named = choice.mode == BgmChoice::Mode::File;
  auto music = resolve_stored_media_path(data_dir, rel, "背景音乐");
  std::error_code error;
  if (!music || !fs::is_regular_file(*music, error)) {
    if (named) notices.push_back("变体指定的背景音乐文件不存在，已输出无背景音乐的成片");
    return {};
  }
  const double volume = std::clamp(job.options.bgm_volume.value_or(project.bgm_volume), 0.0, 1.0);
  if (volume == 0.0) return {};
  const double length = probe_clip_duration(job.ffmpeg, film).value_or(0.0);
  const std::string fade_out = length > 3.0 ? fmt::format(",afade=t=out:st={:.3f}:d=2", length - 2.0) : "";
  const std::string filter = fmt::format(
      "[1:a]volume={},afade=t=in:st=0:d=1{}[bg];[0:a][bg]amix=inputs=2:duration=first:dropout_transition=0[aout]",
      volume, fade_out);
  const fs::path mixed = replace_extension(film, "bgm.mp4");
  Status done = run_ffmpeg(job.ffmpeg, {"-y",
                                        "-i",
                                        path_text(film),
                                        "-stream_loop",
                                        "-1",
                                        "-i",
                                        path_text(*music),
                                        "-filter_complex",
                                        filter,
                                        "-map",
                                        "0:v",
                                        "-map",
                                        "[aout]",
                                        "-c:v",
                                        "copy",
                                        "-c:a",
                                        "aac",
                                        "-movflags",
                                        "+faststart",
                                        path_text(mixed)});
  if (done) {
    fs::rename(mixed, film, error);
    if (error) done = fail(io_error_from_code(error));
  }
  if (!done) {
    fs::remove(mixed, error);
    if (done.error().stopped_by_signal) return done;
    logger()->warn("BGM 混音失败，输出无 BGM 成片: {}", display_app_error(done.error()));
    if (named) notices.push_back("背景音乐混音失败，已输出无背景音乐的成片");
  }
  (void)state;
  return {};
}

}  // namespace

std::optional<std::string> canonical_transition_name(std::string_view name) {
  const std::string_view t = trim_unicode_whitespace(name);
  if (t == "fade" || t == "dissolve" || t == "叠化") return "fade";
  if (t == "fadeblack" || t == "黑场") return "fadeblack";
  if (t == "fadewhite" || t == "白场") return "fadewhite";
  if (t == "slideleft" || t == "滑动") return "slideleft";
  if (t == "slideright") return "slideright";
  if (t == "wipeleft" || t == "擦除") return "wipeleft";
  if (t == "circleopen") return "circleopen";
  if (t == "smoothleft") return "smoothleft";
  return std::nullopt;
}

TransitionPlan transition_plan(const std::vector<std::uint32_t>& frames, double requested) {
  double shortest = std::numeric_limits<double>::infinity();
  for (auto f : frames) shortest = std::min(shortest, f / 30.0);
  const double cap = std::max(0.9 * shortest, 0.1);
  const double e = std::min(std::clamp(requested, 0.1, cap), 2.0);
  std::uint32_t tf = frames_for_secs(e);
  TransitionPlan plan;
  if (!frames.empty()) {
    const std::uint32_t min_frames = *std::min_element(frames.begin(), frames.end());
    const std::uint32_t longest_allowed = min_frames == 0 ? 0 : min_frames - 1;
    tf = std::max<std::uint32_t>(1, std::min(tf, longest_allowed));
  }
  plan.transition_frames = tf;
  std::uint64_t acc = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    std::uint64_t start = k == 0 ? 0 : (acc > tf ? acc - tf : 0);
    plan.offsets.push_back(static_cast<std::uint32_t>(start));
    acc = start + frames[k];
  }
  plan.total_frames = static_cast<std::uint32_t>(acc);
  return plan;
}

std::string input_normalise_chain(std::size_t k, std::uint32_t frames, bool scale_range) {
  // The frame rate is set last but for trim, which keeps it: ffmpeg 7's
  // setpts leaves a stream without one, and xfade refuses such inputs. Every
  // input is then stamped in thirtieths of a second, as xfade wants them
  // alike.
  return fmt::format("[{}:v]setpts=PTS-STARTPTS,fps={},{}format=yuv420p,setsar=1,trim=end_frame={}[v{}];", k, 30,
                     scale_range ? "scale=out_range=tv," : "", frames, k) +
         fmt::format(
             "[{}:a]aformat=sample_fmts=fltp:sample_rates={}:channel_layouts=stereo,atrim=end_sample={},asetpts=PTS-"
             "STARTPTS[a{}];",
             k, 44100, std::uint64_t{frames} * 1470, k);
}

bool fit_mode_is_crop(const std::optional<std::string>& setting) {
  if (!setting) return false;
  return ascii_lower(trim_unicode_whitespace(*setting)) == "crop";
}

fs::path replace_extension(const fs::path& path, std::string_view extension) {
  fs::path out = path;
  out.replace_extension(fs::path(std::string(extension)));
  return out;
}

namespace {

Result<AssembledFilm> assemble(AppState& state, const fs::path& data_dir, const FilmJob& job) {
  const bool crop = fit_mode_is_crop(setting(state, "film_fit_mode"));
  const std::uint32_t n = static_cast<std::uint32_t>(job.shots.size());
  std::vector<Segment> segments;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (job.cancelled && job.cancelled()) return fail(AppError::cancelled());
    if (job.progress) job.progress("mux", i, n);
    const std::int64_t shot_id = job.shots[i].id;
    QN_TRY(auto reloaded, state.db.with_lock(load_storyboard_shot, shot_id));
    if (!reloaded) return fail(AppError::not_found(shot_not_found_text(shot_id)));
    auto picture = resolve_shot_video(state, data_dir, *reloaded);
    if (!picture) {
      return fail(AppError::invalid_input(fmt::format("分镜 {} 还没有可用的视频，无法合成成片", shot_id)));
    }
    auto voice = resolve_shot_voice(state, data_dir, shot_id);
    const double seconds = shot_length(job.ffmpeg, *reloaded, voice);
    const fs::path segment = job.scratch_dir / fmt::format("seg_{:04}.mp4", i);
    if (picture->kind == ShotPicture::Kind::Video) {
      auto length = render_shot_segment(job.ffmpeg, picture->path, voice, seconds, crop, segment);
      if (!length) return fail(shot_clip_failure(*reloaded, picture->path, voice, length.error()));
      segments.push_back({segment, frames_for_secs(*length)});
    } else {
      QN_TRY(Segment made, render_still_segment(job, *reloaded, picture->path, voice, seconds, crop, segment));
      segments.push_back(made);
    }
  }
  if (job.cancelled && job.cancelled()) return fail(AppError::cancelled());
  if (job.progress) job.progress("concat", n, n);

  const fs::path output = data_dir / job.output_rel_path;
  std::error_code error;
  fs::create_directories(output.parent_path(), error);
  if (error) return fail(io_error_from_code(error));
  const JoinPlan join = join_arguments(segments, job, output);

  QN_TRY(auto project, state.db.with_lock(load_project_row, job.project_id));
  std::vector<std::string> notices;
  if (job.options.report_transition_shortening && join.cross_fade) {
    std::uint32_t wanted =
        std::max<std::uint32_t>(1, frames_for_secs(std::min(std::max(job.transition_secs, 0.1), 2.0)));
    if (join.plan.transition_frames < wanted) {
      std::uint32_t shortest = std::numeric_limits<std::uint32_t>::max();
      for (const auto& s : segments) shortest = std::min(shortest, s.frames);
      notices.push_back(fmt::format("转场已缩短为 {:.2f} 秒（设置 {:.2f} 秒，本章最短一段只有 {:.2f} 秒）",
                                    join.plan.transition_frames / 30.0, wanted / 30.0, shortest / 30.0));
    }
  }
  QN_CHECK(encode_film(state, data_dir, job, join, segments, project, notices));
  if (job.cancelled && job.cancelled()) return fail(AppError::cancelled());
  if (project) QN_CHECK(mix_music(state, data_dir, job, *project, output, notices));
  if (job.progress) job.progress("done", n, n);
  std::optional<std::string> notice;
  if (!notices.empty()) notice = fmt::format("{}", fmt::join(notices, "；"));
  return AssembledFilm{job.output_rel_path, std::move(notice)};
}

}  // namespace

Result<AssembledFilm> assemble_film(AppState& state, const fs::path& data_dir, const FilmJob& job) {
  auto film = assemble(state, data_dir, job);
  if (!film) return fail(explain_system_stop(std::move(film.error())));
  return film;
}

}  // namespace quarnelle
