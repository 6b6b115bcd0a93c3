#pragma once
// Which picture and which voice-over belong to a storyboard shot, and the
// rendering of one shot into a normalised segment: 1080×1920, 30 fps, an
// exact number of frames, H.264 video and stereo 44.1 kHz AAC audio. Because
// every segment has the same format and an exact length, the film join can
// cut, cross-fade and time subtitles by frame counts alone.
//
// Thread-safety: any thread; the resolvers take the database lock per
// statement, render_shot_segment blocks while ffmpeg runs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/state.h"
#include "services/ffmpeg/ffmpeg_runner.h"
#include "services/ffmpeg/media_probes.h"
#include "services/storyboard/storyboard_records.h"
#include "shared/app_error.h"

namespace quarnelle {

struct ShotPicture {
  enum class Kind { Video, Image };
  Kind kind = Kind::Video;
  std::filesystem::path path;
};

// The result path of the shot's newest "done" task of `kind` ("video" or
// "tts") when it is not blank; older tasks are never consulted, and a failing
// query reads as none.
std::optional<std::string> latest_done_media_result(AppState& state, std::int64_t shot_id, std::string_view kind);

// The newest finished video task's file (an image when its name and first
// bytes say so), else a material-library picture of the shot; none when
// neither exists. Whether the video file still exists is not tested.
std::optional<ShotPicture> resolve_shot_video(AppState& state, const std::filesystem::path& data_dir,
                                              const StoryboardShot& shot);
std::optional<std::filesystem::path> resolve_shot_voice(AppState& state, const std::filesystem::path& data_dir,
                                                        std::int64_t shot_id);

// Frames at 30 fps: rounded (halves away from zero), at least 1; infinite or
// not-a-number lengths give 1.
std::uint32_t frames_for_secs(double seconds);
// frames ÷ 30 with exactly six decimals.
std::string frames_secs_text(std::uint32_t frames);

struct FitChoice {
  bool crop = false;
  bool fix_pixels = false;
};
FitChoice choose_fit(const std::optional<VideoGeometry>& geometry, bool crop_setting);
// The fit chain after the input's normalisation, ending in the label "[v]".
std::string fit_filter_chain(bool crop);

// "-c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -ar 44100 -ac 2".
FfmpegArgs film_encode_args();
// The tags of what every segment and film holds: BT.709 primaries, transfer
// and matrix, limited ("tv") range.
FfmpegArgs film_colour_args();
// The filter that turns a picture into BT.709 limited range (from what its
// frames say they are; untagged YUV is taken as BT.601, as ffmpeg does).
std::string bt709_filter();
// The filter that marks frames as film_colour_args says (ffmpeg 7's encoders
// tag the stream from the frames, ffmpeg 5's from the options).
std::string colour_tag_filter();

// Renders `input` (a clip or a still picture) with the optional voice-over
// into a segment of `seconds`, BT.709 limited range and tagged so (a source
// that probes as BT.709 limited range already is not converted); answers
// the exact length (frames ÷ 30).
Result<double> render_shot_segment(const std::string& ffmpeg, const std::filesystem::path& input,
                                   const std::optional<std::filesystem::path>& voice, double seconds, bool crop_setting,
                                   const std::filesystem::path& output);

}  // namespace quarnelle
