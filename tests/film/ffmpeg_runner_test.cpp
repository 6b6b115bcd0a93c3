// The ffmpeg runners and probes: error texts built from standard error, the
// time limit, and the facts read from real ffmpeg output.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "film/media_fixtures.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A stand-in program: a shell script run through its path (the runner still
// hands it an argument vector).
std::string make_script(const TempDir& dir, const std::string& name, const std::string& body) {
  fs::path path = dir / name;
  // The interpreter line makes the kernel start /bin/sh with the script's path, so the runner's
  // arguments reach the body as "$@". The execute bit is needed as well, or the start itself would
  // fail.
  testing::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// Each row's script writes known lines to standard error and ends in its own way, so the whole
// message can be compared. The twenty-line row shows the cut: of 20 lines the last 8 stay, so the
// text starts at line13.
TEST(FfmpegRunner, FailureMessagesCarryTheLastEightLinesOfStandardError) {
  TempDir dir{"film-runner"};
  struct Case {
    std::string name;
    std::string script;
    std::string expected;
    // Both flags default to false, so a row without them stands for an ordinary failure. This one
    // is set just for signals 9 and 15.
    bool stopped_by_system = false;
    bool disk_full = false;
  };
  // The kill rows signal $$, the shell itself, because the runner sees only how its direct child
  // ended; a killed grandchild would reach it as a plain exit code. In the full-disk row the last
  // eight of ten lines are stat2 to stat9, so the disk line is put in front and stat1 is lost. In
  // the first-error row the last eight are step2 to step8 and the fatal line, so the xfade error
  // is put in front and step1 is lost.
  const std::vector<Case> cases = {
      {"three", "echo a >&2; echo b >&2; echo c >&2; exit 1", "ffmpeg 处理失败:\na\nb\nc"},
      {"twenty", "i=1; while [ $i -le 20 ]; do echo line$i >&2; i=$((i+1)); done; exit 2",
       "ffmpeg 处理失败:\nline13\nline14\nline15\nline16\nline17\nline18\nline19\nline20"},
      // A kill from outside (the out-of-memory killer's signal) is no fault
      // of ffmpeg's; a crash of its own is.
      {"killed", "echo dying >&2; kill -9 $$", "ffmpeg 被系统中止（信号 9）:\ndying", true},
      {"terminated", "echo dying >&2; kill -TERM $$", "ffmpeg 被系统中止（信号 15）:\ndying", true},
      {"crashed", "echo dying >&2; kill -SEGV $$", "ffmpeg 处理失败:\ndying"},
      // A full disk said early, before the encoders' statistics, stays in,
      // and the failure is known as a full disk's.
      {"full disk",
       "echo 'out.mp4: No space left on device' >&2; i=1; while [ $i -le 9 ]; do echo stat$i >&2; i=$((i+1)); done; "
       "exit 1",
       "ffmpeg 处理失败:\nout.mp4: No space left on device\nstat2\nstat3\nstat4\nstat5\nstat6\nstat7\nstat8\nstat9",
       false, true},
      {"damaged input", "echo 'clip.mp4: Invalid data found when processing input' >&2; exit 1",
       "ffmpeg 处理失败:\nclip.mp4: Invalid data found when processing input"},
      // ffmpeg marks its levels when asked: the first error leads, what the
      // other parts pass up after it follows, and the marks are taken out.
      {"first error",
       "echo '[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from seg_0000.mp4:' >&2; "
       "echo '[Parsed_xfade_4 @ 0x55d0] [error] The inputs needs to be a constant frame rate; current rate of 1/0 "
       "is invalid' >&2; "
       "i=1; while [ $i -le 8 ]; do echo \"[vost#0:0/libx264 @ 0x56e0] [error] step$i: Invalid argument\" >&2; "
       "i=$((i+1)); done; echo '[fatal] Conversion failed!' >&2; exit 1",
       "ffmpeg 处理失败:\n[Parsed_xfade_4 @ 0x55d0] The inputs needs to be a constant frame rate; current rate of 1/0 "
       "is invalid\n[vost#0:0/libx264 @ 0x56e0] step2: Invalid argument\n[vost#0:0/libx264 @ 0x56e0] step3: Invalid "
       "argument\n[vost#0:0/libx264 @ 0x56e0] step4: Invalid argument\n[vost#0:0/libx264 @ 0x56e0] step5: Invalid "
       "argument\n[vost#0:0/libx264 @ 0x56e0] step6: Invalid argument\n[vost#0:0/libx264 @ 0x56e0] step7: Invalid "
       "argument\n[vost#0:0/libx264 @ 0x56e0] step8: Invalid argument\nConversion failed!"},
      // The first error already among the last lines is not said twice; a
      // bracket that is no mark stays.
      {"error in the tail", "echo '[info] [x] kept' >&2; echo '[error] no such file' >&2; exit 1",
       "ffmpeg 处理失败:\n[x] kept\nno such file"},
  };
  for (const auto& c : cases) {
    auto program = make_script(dir, c.name, c.script);
    auto result = run_ffmpeg(program, {});
    ASSERT_FALSE(result) << c.name;
    // The kind is Custom in every row; a stop by the system or a full disk shows only in the
    // members checked below, so callers must use those to tell the failures apart.
    EXPECT_EQ(result.error().kind, AppErrorKind::Custom);
    EXPECT_EQ(result.error().text, c.expected) << c.name;
    EXPECT_EQ(result.error().stopped_by_signal.has_value(), c.stopped_by_system) << c.name;
    EXPECT_EQ(result.error().is_disk_full(), c.disk_full) << c.name;
  }
}

// ffmpeg is asked to mark its levels unless the caller chose a level.
TEST(FfmpegRunner, AsksForLevelMarksUnlessACallerChoseALevel) {
  TempDir dir{"film-runner"};
  // The script echoes its arguments to standard error and fails, so the argument list comes back
  // as the error text and can be compared as a string.
  auto program = make_script(dir, "args", "echo \"$@\" >&2; exit 1");
  struct Case {
    FfmpegArgs args;
    std::string shown;
  };
  // The added pair goes in front of the caller's arguments. Either spelling, -v or -loglevel,
  // holds it back, and the third row shows that the option need not come first.
  const std::vector<Case> cases = {
      {{"-i", "a.mp4"}, "ffmpeg 处理失败:\n-loglevel level+info -i a.mp4"},
      {{"-v", "error", "-i", "a.mp4"}, "ffmpeg 处理失败:\n-v error -i a.mp4"},
      {{"-hide_banner", "-loglevel", "quiet"}, "ffmpeg 处理失败:\n-hide_banner -loglevel quiet"},
  };
  for (const auto& c : cases) {
    auto result = run_ffmpeg(program, c.args);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.shown);
  }
}

// A Linux pipe holds 65,536 bytes by default, so each 200,000-byte stream overfills its pipe. The
// script writes all of standard output before standard error, and where.txt appears only once both
// have been drained.
TEST(FfmpegRunner, DrainsMoreThanAPipeBufferAndUsesTheWorkingFolder) {
  TempDir dir{"film-runner"};
  // 200 KB on each stream: a runner that read one pipe only would hang.
  auto program = make_script(dir, "chatty",
                             "head -c 200000 /dev/zero | tr '\\0' x; head -c 200000 /dev/zero | tr '\\0' y >&2; "
                             "pwd > where.txt");
  fs::create_directories(dir / "work");
  ASSERT_TRUE(run_ffmpeg_in(program, {}, dir / "work"));
  // where.txt is a relative name, so finding it here already shows where the child ran.
  // canonical() resolves links in the temporary path to match the physical folder that pwd may
  // print; the newline is pwd's own.
  EXPECT_EQ(testing::read_file(dir / "work" / "where.txt"), fs::canonical(dir / "work").string() + "\n");
}

// Only the prefix is matched, as the system's wording after it can vary. The second call shows
// that the runner with a time limit reports a failed start the same way, not as a timeout.
TEST(FfmpegRunner, StartFailureNamesTheSystemError) {
  auto result = run_ffmpeg("/nonexistent/ffmpeg", {"-version"});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("启动 ffmpeg 失败: ")) << result.error().text;
  auto timed = run_ffmpeg_with_timeout("/nonexistent/ffmpeg", {}, std::chrono::seconds(1));
  ASSERT_FALSE(timed);
  EXPECT_TRUE(timed.error().text.starts_with("启动 ffmpeg 失败: "));
}

TEST(FfmpegRunner, TimeLimitKillsTheChildAndSkipsBannerLinesInTheTail) {
  TempDir dir{"film-runner"};
  // exec puts sleep in the shell's own process, so killing the child ends the sleep too. Without
  // it, an orphaned sleep could hold standard error open for the rest of its 30 seconds.
  auto hang = make_script(dir, "hang",
                          "echo 'ffmpeg version 5.1' >&2; echo '  libavutil      57. 28.100 / 57. 28.100' >&2; "
                          "echo >&2; echo 'still working' >&2; exec sleep 30");
  auto result = run_ffmpeg_with_timeout(hang, {}, std::chrono::seconds(1));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "ffmpeg 处理超时（1 秒未结束，已终止）:\nstill working");

  // The banner filter also applies when the program ends by itself: it exits well inside the
  // 30-second limit, so the text is the ordinary failure without the configuration line.
  auto failing = make_script(dir, "fail", "echo 'configuration: --enable-x' >&2; echo 'bad input' >&2; exit 1");
  auto failed = run_ffmpeg_with_timeout(failing, {}, std::chrono::seconds(30));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "ffmpeg 处理失败:\nbad input");
}

TEST(FfmpegRunner, BannerLines) {
  struct Case {
    const char* line;
    bool banner;
  };
  // A library line counts as banner only when "lib" is followed by letters or digits and then by a
  // part that starts with a digit and holds " / ". The near misses each break one of these rules,
  // so that a real message from a library such as libx264 stays in the error text. Indentation
  // makes no difference.
  const Case cases[] = {
      {"ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024", true},
      {"  built with gcc 12 (Debian 12.2.0-14)", true},
      {"  configuration: --prefix=/usr", true},
      {"  libavcodec     59. 37.100 / 59. 37.100", true},
      {"libswscale 6. 7.100 / 6. 7.100", true},
      {"libx264 error: bad / thing", false},  // rest does not start with a digit
      {"lib 5 / 5", false},                   // no word after "lib"
      {"libavcodec     59. 37.100", false},   // no " / "
      {"lib-av 5 / 5", false},                // not letters and digits
      {"[h264 @ 0x55] error while decoding", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_banner_line(c.line), c.banner) << c.line;
}

TEST(MediaProbes, DurationAndGeometryLines) {
  // The three parts are summed as seconds: 0 * 3600 + 1 * 60 + 2.5 = 62.5.
  EXPECT_DOUBLE_EQ(parse_duration_line("  Duration: 00:01:02.50, start: 0.000000, bitrate: 5 kb/s").value(), 62.5);
  EXPECT_DOUBLE_EQ(parse_duration_line("Duration: 01:00:00.00, start").value(), 3600.0);
  EXPECT_FALSE(parse_duration_line("  Duration: N/A, bitrate: N/A"));
  EXPECT_FALSE(parse_duration_line("no duration here"));

  struct Case {
    std::string text;
    std::optional<VideoGeometry> expected;
  };
  // The expected values are width, height and sample aspect ratio, which falls back to 1:1 when
  // the line has none. The hex tag 0x31637661 looks like a size but must be passed over for
  // 640x360. A width of six digits, or of zero, gives no geometry at all.
  const std::vector<Case> cases = {
      {"  Stream #0:0: Video: h264, yuv420p, 1080x1920 [SAR 1:1 DAR 9:16], 30 fps", VideoGeometry{1080, 1920, 1, 1}},
      {"  Stream #0:0: Video: h264, yuv420p, 1080x1920, 30 fps", VideoGeometry{1080, 1920, 1, 1}},
      {"  Stream #0:0: Video: h264, yuv420p, 720x1280 [SAR 4:3 DAR 3:4], 30 fps", VideoGeometry{720, 1280, 4, 3}},
      {"  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 640x360, 25 fps",
       VideoGeometry{640, 360, 1, 1}},
      {"  Stream #0:0: Video: png, rgb24(pc), 1920x1080", VideoGeometry{1920, 1080, 1, 1}},
      {"  Stream #0:0: Video: h264, yuv420p, 123456x100, 30 fps", std::nullopt},
      {"  Stream #0:0: Video: h264, yuv420p, 0x100, 30 fps", std::nullopt},
      // The first video line decides even when a later one has a size.
      {"  Stream #0:0: Video: mjpeg\n  Stream #0:1: Video: h264, 640x360", std::nullopt},
      {"  Stream #0:0: Audio: aac, 44100 Hz, stereo\n  Stream #0:1: Video: h264, 640x360 [SAR 2:1 DAR 32:9]",
       VideoGeometry{640, 360, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_video_geometry(c.text), c.expected) << c.text;
}

TEST(MediaProbes, ColourLines) {
  struct Case {
    std::string text;
    std::optional<VideoColour> colour;
    bool bt709_limited;
  };
  // The three strings are pixel format, range and matrix. In a triple such as
  // smpte170m/bt709/bt709 the first part is the matrix, so bt709 in the other two does not count,
  // and a matrix other than bt709 is kept here as an empty string. Full range (pc) fails the check
  // even with a bt709 matrix.
  const std::vector<Case> cases = {
      {"  Stream #0:0(und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1080x1920",
       VideoColour{"yuv420p", "tv", "bt709"}, true},
      {"  Stream #0:0: Video: h264 (High), yuv420p(tv, bt709/unknown/unknown), 1080x1920",
       VideoColour{"yuv420p", "tv", "bt709"}, true},
      // A range left unsaid is limited for YUV, as ffmpeg reads it.
      {"  Stream #0:0: Video: hevc (Main), yuv420p(bt709), 1080x1920", VideoColour{"yuv420p", "", "bt709"}, true},
      {"  Stream #0:0: Video: h264, yuv420p10le(tv, bt709, progressive), 1080x1920",
       VideoColour{"yuv420p10le", "tv", "bt709"}, true},
      // Untagged: taken as BT.601, so converted.
      {"  Stream #0:0: Video: h264 (High), yuv420p(progressive), 720x1280", VideoColour{"yuv420p", "", ""}, false},
      {"  Stream #0:0: Video: h264, yuv420p, 720x1280", VideoColour{"yuv420p", "", ""}, false},
      {"  Stream #0:0: Video: h264, yuv420p(tv, smpte170m/bt709/bt709), 720x1280", VideoColour{"yuv420p", "tv", ""},
       false},
      {"  Stream #0:0: Video: h264, yuv420p(pc, bt709), 720x1280", VideoColour{"yuv420p", "pc", "bt709"}, false},
      {"  Stream #0:0: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 640x480",
       VideoColour{"yuvj420p", "pc", ""}, false},
      {"  Stream #0:0: Video: png, rgb24(pc), 1920x1080", VideoColour{"rgb24", "pc", ""}, false},
      {"  Stream #0:0: Audio: aac, 44100 Hz, stereo", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_video_colour(c.text), c.colour) << c.text;
    if (c.colour) {
      EXPECT_EQ(is_bt709_limited(*c.colour), c.bt709_limited) << c.text;
    }
  }
}

TEST(MediaProbes, StillClipArgumentsAndDefaultLengths) {
  auto args = render_still_clip("/in/a.png", "/out/b.mp4", 3.5);
  // Asserted first because the fixed indexes below reach up to 17, the last slot.
  ASSERT_EQ(args.size(), 18u);
  EXPECT_EQ(args[6], "3.500");
  // 3.5 s at 30 fps gives d=105 frames. Scaling up to cover 1080x1920 before the crop leaves no
  // bars, whatever the picture's shape. The zoom grows by 0.0006 a frame and would need about 200
  // frames to meet its 1.12 cap, so a clip this short stays below it.
  EXPECT_EQ(args[10],
            "scale=1080:1920:force_original_aspect_ratio=increase,crop=1080:1920,zoompan=z='min(zoom+0.0006,1.12)':"
            "d=105:s=1080x1920:fps=30,format=yuv420p");
  EXPECT_EQ(args[4], "/in/a.png");
  EXPECT_EQ(args[17], "/out/b.mp4");
  // 0.01 s at 30 fps is 0.3 of a frame; the count is held at one or more so that a picture still
  // comes out.
  EXPECT_NE(render_still_clip("a", "b", 0.01)[10].find(":d=1:"), std::string::npos);

  EXPECT_EQ(default_still_secs("远景"), 3.5);
  EXPECT_EQ(default_still_secs("全景"), 3.5);
  EXPECT_EQ(default_still_secs("中景"), 2.5);
  EXPECT_EQ(default_still_secs(""), 2.5);
}

TEST(MediaProbes, ReadRealFilesWithDebiansFfmpeg) {
  TempDir dir{"film-probe"};
  testing::make_test_clip(dir / "clip.mp4", 720, 1280, 2.0, true);
  testing::make_picture(dir / "still.png", 640, 480);
  testing::write_file(dir / "broken.png", "this is not a picture");

  auto duration = probe_clip_duration("ffmpeg", dir / "clip.mp4");
  ASSERT_TRUE(duration);
  EXPECT_NEAR(*duration, 2.0, 0.1);
  // The outer parentheses keep the commas inside the braces from being read as further macro
  // arguments.
  EXPECT_EQ(probe_video_geometry("ffmpeg", dir / "clip.mp4"), (VideoGeometry{720, 1280, 1, 1}));
  EXPECT_EQ(probe_video_geometry("ffmpeg", dir / "still.png"), (VideoGeometry{640, 480, 1, 1}));
  // A clip made with the film's own tags reads as BT.709 limited range; the
  // test source's untagged clip and a picture do not.
  FfmpegArgs tagged{"-y", "-f", "lavfi", "-i", "testsrc2=size=320x568:rate=30:duration=0.2", "-pix_fmt", "yuv420p"};
  // ffmpeg applies options to the next file named, so the colour tags go after the input and
  // before the output path, which has to be pushed last.
  for (const auto& arg :
       FfmpegArgs{"-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"})
    tagged.push_back(arg);
  tagged.push_back((dir / "tagged.mp4").string());
  ASSERT_TRUE(run_ffmpeg("ffmpeg", tagged));
  struct Probe {
    const char* file;
    bool bt709_limited;
  };
  for (const auto& p : {Probe{"tagged.mp4", true}, Probe{"clip.mp4", false}, Probe{"still.png", false}}) {
    const VideoStreamFacts stream = probe_video_stream("ffmpeg", dir / p.file);
    ASSERT_TRUE(stream.colour) << p.file;
    EXPECT_EQ(is_bt709_limited(*stream.colour), p.bt709_limited) << p.file;
    EXPECT_TRUE(stream.geometry) << p.file;
  }
  EXPECT_FALSE(probe_video_geometry("ffmpeg", dir / "missing.mp4"));
  EXPECT_FALSE(probe_clip_duration("/nonexistent/ffmpeg", dir / "clip.mp4"));

  EXPECT_TRUE(validate_video_file("ffmpeg", dir / "clip.mp4"));
  // A still picture passes, because ffmpeg decodes it as a video stream of one frame; this check
  // does not tell pictures from clips.
  EXPECT_TRUE(validate_video_file("ffmpeg", dir / "still.png"));
  auto broken = validate_video_file("ffmpeg", dir / "broken.png");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().text.starts_with("ffmpeg 处理失败:\n")) << broken.error().text;

  // A 640x480 landscape picture goes in; 1.0 s at 30 fps must come out as 30 frames of 1080x1920,
  // in a single stream with no audio beside it.
  ASSERT_TRUE(run_ffmpeg("ffmpeg", render_still_clip(dir / "still.png", dir / "still.mp4", 1.0)));
  auto facts = testing::probe_media(dir / "still.mp4");
  ASSERT_EQ(facts.streams.size(), 1u);
  EXPECT_EQ(facts.streams[0].width, 1080);
  EXPECT_EQ(facts.streams[0].height, 1920);
  EXPECT_EQ(facts.streams[0].frames, 30);
}

}  // namespace
}  // namespace quarnelle
