#include "support/test_clips.h"

#include <algorithm>

#include "support/fixture_files.h"
#include "support/run_program.h"

namespace quarnelle::testing {

std::string make_clip_file(const std::filesystem::path& file, double seconds, bool fast_start) {
  std::filesystem::create_directories(file.parent_path());
  const std::string ext = file.extension().string();
  const bool known = ext == ".mp4" || ext == ".mov" || ext == ".mkv" || ext == ".MP4" || ext == ".MOV";
  std::vector<std::string> argv = {
      "ffmpeg", "-hide_banner", "-loglevel",
      "error",  "-y",           "-f",
      "lavfi",  "-i",           "testsrc=size=64x64:rate=10:duration=" + std::to_string(seconds),
      "-c:v",   "libx264",      "-pix_fmt",
      "yuv420p"};
  if (fast_start) argv.insert(argv.end(), {"-movflags", "+faststart"});
  if (!known) argv.insert(argv.end(), {"-f", "matroska"});
  argv.push_back(file.string());
  if (run_program(argv).exit_code != 0) return {};
  return read_fixture_file(file);
}

std::string first_half(std::string_view clip) { return std::string(clip.substr(0, clip.size() / 2)); }

std::string scrambled(std::string clip, std::size_t from, std::size_t count) {
  const std::size_t end = std::min(clip.size(), from + count);
  for (std::size_t i = std::min(from, end); i < end; ++i) clip[i] = static_cast<char>(clip[i] ^ 0x5A);
  return clip;
}

}  // namespace quarnelle::testing
