#pragma once
// Facts about media files read from ffmpeg's diagnostic output, and the
// argument list that turns one still image into a short moving clip.
//
// Thread-safety: every function may be called from any thread; the probes
// block while ffmpeg runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "services/ffmpeg/ffmpeg_runner.h"
#include "shared/app_error.h"

namespace quarnelle {

struct VideoGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Sample aspect ratio; 1:1 when ffmpeg prints none.
  std::uint32_t sar_num = 1;
  std::uint32_t sar_den = 1;
  bool operator==(const VideoGeometry&) const = default;
};

// What the first video stream says of its colour: its pixel format, its
// range ("tv", "pc", empty when unsaid) and its matrix ("bt709", empty when
// unsaid or unknown).
struct VideoColour {
  std::string pixel_format;
  std::string range;
  std::string matrix;
  bool operator==(const VideoColour&) const = default;
};

// Whether the pictures are BT.709 limited-range YUV already: a YUV format
// that is not a full-range one ("yuvj…"), the BT.709 matrix, and a range
// that is "tv" or unsaid (which ffmpeg reads as limited for YUV).
bool is_bt709_limited(const VideoColour& colour);

struct VideoStreamFacts {
  std::optional<VideoGeometry> geometry;
  std::optional<VideoColour> colour;
};

// The seconds of the first "Duration: HH:MM:SS.ss," in ffmpeg's diagnostics;
// none for "N/A" or anything that does not parse.
std::optional<double> parse_duration_line(std::string_view diagnostics);
// The geometry of the first "Stream #…: Video:" line; none when that line
// has no "WxH" (later streams are never looked at).
std::optional<VideoGeometry> parse_video_geometry(std::string_view diagnostics);

// The colour of the first "Stream #…: Video:" line: the item after the codec,
// "yuv420p(tv, bt709, progressive)" or "yuv420p(tv, bt709/unknown/unknown)";
// none without such a line.
std::optional<VideoColour> parse_video_colour(std::string_view diagnostics);

// Decodes the whole file into the null muxer and reads its duration. Never
// fails: none when ffmpeg cannot start or prints no usable duration.
std::optional<double> probe_clip_duration(const std::string& ffmpeg, const std::filesystem::path& file);
// Nothing when ffmpeg decodes the first picture within 30 seconds, else the
// runner's error. Used on images as well as videos.
Status validate_video_file(const std::string& ffmpeg, const std::filesystem::path& file);
// Reads the input description; none when nothing usable is printed.
std::optional<VideoGeometry> probe_video_geometry(const std::string& ffmpeg, const std::filesystem::path& file);
// The geometry and the colour, from one reading of the input description.
VideoStreamFacts probe_video_stream(const std::string& ffmpeg, const std::filesystem::path& file);

// The 18 arguments that render `image` as a 1080×1920, 30 fps clip of
// `seconds` with a slow zoom and no audio.
FfmpegArgs render_still_clip(const std::filesystem::path& image, const std::filesystem::path& output, double seconds);

// 3.5 seconds when the shot type holds "远" or "全", else 2.5.
double default_still_secs(std::string_view shot_type);

}  // namespace quarnelle
