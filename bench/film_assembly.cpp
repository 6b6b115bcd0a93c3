// Figures for film assembly: a chapter of N shots (default 60), each a
// 3-second 1080×1920 clip with a voice-over that makes its segment exactly
// 3 seconds, rendered with generate_chapter_film (plain join, no subtitles,
// no music), beside a plain ffmpeg concat+encode of the same clips with the
// same encoder settings, run in the same process. Prints seconds and the
// ratio; never part of the test run.
//
//   bench_film_assembly [shots]
//
// The film encodes every shot twice (once as its normalised segment, once in
// the join), so the ratio to the single-pass peer is about 2 by design; the
// figure to watch is how far above that it climbs.
//
// The chapter is rendered twice: from clips tagged BT.709 limited range (as
// the film itself is, and as most video vendors deliver), which need no
// colour conversion, and from the same clips untagged, whose segments are
// converted as every segment was before. The goal: the BT.709 film no slower
// than the converted one.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "database/statement.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/film/shot_sources.h"
#include "services/media_tasks/media_tasks.h"

namespace {

using namespace quarnelle;
namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

double seconds_since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

bool make(const std::vector<std::string>& args) {
  FfmpegArgs full{"-hide_banner", "-loglevel", "error", "-y"};
  full.insert(full.end(), args.begin(), args.end());
  auto made = run_ffmpeg("ffmpeg", full);
  if (!made) std::fprintf(stderr, "%s\n", made.error().text.c_str());
  return made.has_value();
}

Status add_shot(AppState& state, std::int64_t project, std::int64_t chapter, int index, const std::string& clip,
                const std::string& voice) {
  QN_CHECK(state.db.with_lock([&](database::Connection& connection) -> Status {
    QN_TRY(auto statement, connection.prepare("INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, "
                                              "order_index, shot_type) VALUES (?1, ?2, ?3, ?4, '中景')"));
    QN_CHECK(statement.bind_all(project, chapter, index + 1, index));
    return statement.run();
  }));
  QN_TRY(const std::int64_t shot,
         state.db.with_lock([](database::Connection& c) -> Result<std::int64_t> { return c.last_insert_rowid(); }));
  QN_TRY(auto video, insert_media_task(state, shot, "video", std::nullopt));
  QN_CHECK(complete_media_task(state, video, clip));
  QN_TRY(auto speech, insert_media_task(state, shot, "tts", std::nullopt));
  QN_CHECK(complete_media_task(state, speech, voice));
  return {};
}

}  // namespace

struct Chapter {
  std::int64_t id = 0;
  std::string list_text;  // the peer's concat list of the chapter's clips
};

// A chapter of `shots` shots, each with its own copy of `clip`.
Result<Chapter> make_chapter(AppState& app, const fs::path& data, std::int64_t project, const std::string& name,
                             const fs::path& clip, int shots) {
  Chapter chapter;
  chapter.id = invoke_command(app, "create_chapter", {{"input", {{"project_id", project}, {"title", name}}}})
                   .value.get<std::int64_t>();
  for (int i = 0; i < shots; ++i) {
    const std::string rel = fmt::format("storyboard_videos/1/{}_{}.mp4", name, i);
    std::error_code error;
    fs::copy_file(clip, data / rel, fs::copy_options::overwrite_existing, error);
    if (error) return fail(AppError::io(error.message()));
    std::string quoted = (data / rel).string();
    for (std::size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 4) quoted.replace(at, 1, "'\\''");
    chapter.list_text += fmt::format("file '{}'\n", quoted);
    QN_CHECK(add_shot(app, project, chapter.id, i, rel, "storyboard_audios/1/voice.wav"));
  }
  return chapter;
}

// Seconds of one chapter film; negative when it failed.
double time_film(AppState& app, std::int64_t project, std::int64_t chapter) {
  const auto start = Stopwatch::now();
  auto film = invoke_command(app, "generate_chapter_film",
                             {{"projectId", project}, {"chapterId", chapter}, {"transition", "none"}});
  const double secs = seconds_since(start);
  if (film.kind != CommandReplyKind::ok) {
    std::fprintf(stderr, "film failed: %s\n", film.value.dump().c_str());
    return -1;
  }
  return secs;
}

int main(int argc, char** argv) {
  const int shots = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  const auto dir = fs::temp_directory_path() / fmt::format("quarnelle-bench-film-{}", ::getpid());
  const fs::path data = dir / "data";
  int status = 0;
  {
    auto state = setup_headless(data, nullptr);
    if (!state) {
      std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
      return 1;
    }
    AppState& app = **state;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto project = invoke_command(app, "create_project", {{"input", {{"title", "bench"}}}}).value.get<std::int64_t>();
    fs::create_directories(data / "storyboard_videos" / "1");
    fs::create_directories(data / "storyboard_audios" / "1");
    const fs::path untagged = dir / "untagged.mp4";
    const fs::path tagged = dir / "bt709.mp4";
    FfmpegArgs clip{"-f",       "lavfi",   "-i",      "testsrc2=size=1080x1920:rate=30:duration=3",
                    "-f",       "lavfi",   "-i",      "sine=frequency=440:duration=3",
                    "-c:v",     "libx264", "-preset", "veryfast",
                    "-pix_fmt", "yuv420p", "-c:a",    "aac",
                    "-shortest"};
    FfmpegArgs tagged_clip = clip;
    const FfmpegArgs colour = film_colour_args();
    tagged_clip.insert(tagged_clip.end(), colour.begin(), colour.end());
    clip.push_back(untagged.string());
    tagged_clip.push_back(tagged.string());
    if (!make(clip) || !make(tagged_clip) ||
        !make({"-f", "lavfi", "-i", "sine=frequency=660:duration=2.25",
               (data / "storyboard_audios/1/voice.wav").string()})) {
      return 1;
    }
    auto bt709 = make_chapter(app, data, project, "bt709", tagged, shots);
    auto converted = make_chapter(app, data, project, "untagged", untagged, shots);
    if (!bt709 || !converted) {
      std::fprintf(stderr, "%s\n", display_app_error(bt709 ? converted.error() : bt709.error()).c_str());
      return 1;
    }
    const fs::path list = dir / "clips.txt";
    std::FILE* file = std::fopen(list.c_str(), "w");
    std::fputs(bt709->list_text.c_str(), file);
    std::fclose(file);

    const double bt709_secs = time_film(app, project, bt709->id);
    const double converted_secs = time_film(app, project, converted->id);
    if (bt709_secs < 0 || converted_secs < 0) status = 1;

    FfmpegArgs peer{"-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0", "-i", list.string()};
    const FfmpegArgs encode = film_encode_args();
    peer.insert(peer.end(), encode.begin(), encode.end());
    peer.push_back((dir / "peer.mp4").string());
    const auto start = Stopwatch::now();
    auto peer_run = run_ffmpeg("ffmpeg", peer);
    const double peer_secs = seconds_since(start);
    if (!peer_run) {
      std::fprintf(stderr, "peer failed: %s\n", peer_run.error().text.c_str());
      status = 1;
    }
    fmt::print("{} shots of 3 s at 1080x1920\n", shots);
    fmt::print("generate_chapter_film, BT.709 clips (no conversion):   {:.2f} s\n", bt709_secs);
    fmt::print("generate_chapter_film, untagged clips (converted):     {:.2f} s\n", converted_secs);
    fmt::print("plain ffmpeg concat+encode (one pass):                 {:.2f} s\n", peer_secs);
    fmt::print("ratio film / plain: BT.709 {:.2f}, converted {:.2f}\n", bt709_secs / peer_secs,
               converted_secs / peer_secs);
    fmt::print("BT.709 film / converted film: {:.2f} (goal <= 1.00)\n", bt709_secs / converted_secs);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
