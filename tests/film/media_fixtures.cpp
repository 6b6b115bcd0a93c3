#include "film/media_fixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/run_program.h"

namespace quarnelle::testing {

namespace fs = std::filesystem;

namespace {

void run_ffmpeg_tool(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
  auto outcome = run_program(args);
  if (outcome.exit_code != 0) throw std::runtime_error("ffmpeg failed making a test file");
}

}  // namespace

void make_test_clip(const fs::path& path, int width, int height, double seconds, bool with_audio) {
  fs::create_directories(path.parent_path());
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                fmt::format("testsrc=size={}x{}:rate=30:duration={}", width, height, seconds)};
  if (with_audio) {
    args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:duration={}", seconds)});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  if (with_audio) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  args.push_back(path.string());
  run_ffmpeg_tool(args);
}

void make_tone(const fs::path& path, double seconds) {
  fs::create_directories(path.parent_path());
  run_ffmpeg_tool({"-f", "lavfi", "-i", fmt::format("sine=frequency=660:duration={}", seconds), path.string()});
}

void make_picture(const fs::path& path, int width, int height) {
  fs::create_directories(path.parent_path());
  run_ffmpeg_tool(
      {"-f", "lavfi", "-i", fmt::format("testsrc=size={}x{}:rate=1", width, height), "-frames:v", "1", path.string()});
}

MediaFacts probe_media(const fs::path& path) {
  auto outcome = run_program({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                              "format=duration:stream=codec_type,codec_name,width,height,sample_rate,channels,r_frame_"
                              "rate,nb_read_frames,color_range,color_space,color_transfer,color_primaries",
                              "-of", "json", path.string()});
  if (outcome.exit_code != 0) throw std::runtime_error("ffprobe failed");
  auto json = nlohmann::json::parse(outcome.output);
  MediaFacts facts;
  facts.duration = std::stod(json["format"].value("duration", "0"));
  for (const auto& stream : json["streams"]) {
    StreamFacts s;
    s.codec_type = stream.value("codec_type", "");
    s.codec_name = stream.value("codec_name", "");
    s.width = stream.value("width", 0);
    s.height = stream.value("height", 0);
    s.sample_rate = std::stoi(stream.value("sample_rate", "0"));
    s.channels = stream.value("channels", 0);
    s.frame_rate = stream.value("r_frame_rate", "");
    s.frames = std::stoll(stream.value("nb_read_frames", "0"));
    s.colour = {stream.value("color_range", ""), stream.value("color_space", ""), stream.value("color_transfer", ""),
                stream.value("color_primaries", "")};
    facts.streams.push_back(s);
  }
  return facts;
}

std::vector<std::string> top_level_boxes(const fs::path& path) {
  const std::string bytes = read_file(path);
  std::vector<std::string> boxes;
  std::uint64_t at = 0;
  while (at + 8 <= bytes.size()) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quarnelle::testing
