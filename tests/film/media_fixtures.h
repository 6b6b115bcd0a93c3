#pragma once
// Media files made by Debian's ffmpeg for the film tests, and a few helpers
// that read facts back with ffprobe.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quarnelle::testing {

// A clip from ffmpeg's test source: `width`×`height`, 30 fps, `seconds` long,
// with a sine tone when `with_audio`.
void make_test_clip(const std::filesystem::path& path, int width, int height, double seconds, bool with_audio = false);
// A mono tone of `seconds` (the format follows the extension: .mp3, .wav, .m4a).
void make_tone(const std::filesystem::path& path, double seconds);
// A single-frame picture (.png or .jpg) of `width`×`height`.
void make_picture(const std::filesystem::path& path, int width, int height);

struct StreamFacts {
  std::string codec_type;  // "video" or "audio"
  std::string codec_name;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int channels = 0;
  std::string frame_rate;  // "30/1"
  long long frames = 0;    // counted frames of a video stream
  // color_range, color_space, color_transfer, color_primaries as ffprobe
  // names them ("tv", "bt709"); empty when untagged.
  std::vector<std::string> colour;
};

struct MediaFacts {
  double duration = 0;
  std::vector<StreamFacts> streams;
};

// ffprobe's view of the file (frames are counted, so this decodes the video).
MediaFacts probe_media(const std::filesystem::path& path);

// The types of an MP4's top-level boxes in file order ("ftyp", "moov", …).
std::vector<std::string> top_level_boxes(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

}  // namespace quarnelle::testing
