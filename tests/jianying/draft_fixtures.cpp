#include "jianying/draft_fixtures.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

#include "support/picture_fixtures.h"
#include "support/run_program.h"

namespace quarnelle::testing {

namespace fs = std::filesystem;

std::string be_bytes(std::uint64_t value, std::size_t width) {
  std::string out(width, '\0');
  for (std::size_t i = 0; i < width; ++i) out[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string mp4_box(std::string_view type, std::string_view payload) {
  return be_bytes(payload.size() + 8, 4) + std::string(type) + std::string(payload);
}

std::string movie_header(std::uint32_t timescale, std::uint64_t duration, bool version1) {
  if (version1) {
    return mp4_box("mvhd", std::string("\x01\0\0\0", 4) + be_bytes(0, 8) + be_bytes(0, 8) + be_bytes(timescale, 4) +
                               be_bytes(duration, 8) + std::string(80, '\0'));
  }
  return mp4_box("mvhd", std::string(4, '\0') + be_bytes(0, 4) + be_bytes(0, 4) + be_bytes(timescale, 4) +
                             be_bytes(duration, 4) + std::string(80, '\0'));
}

std::string track_header(std::uint32_t width, std::uint32_t height) {
  return mp4_box("tkhd", std::string(4 + 20, '\0') + std::string(8 + 8 + 36, '\0') + be_bytes(width << 16, 4) +
                             be_bytes(height << 16, 4));
}

std::string track(std::string_view handler, std::uint32_t tkhd_w, std::uint32_t tkhd_h,
                  std::optional<std::pair<std::uint32_t, std::uint32_t>> avc1) {
  std::string stbl;
  if (avc1) {
    const std::string entry = mp4_box("avc1", std::string(24, '\0') + be_bytes(avc1->first, 2) +
                                                  be_bytes(avc1->second, 2) + std::string(50, '\0'));
    stbl = mp4_box("stbl", mp4_box("stsd", std::string(4, '\0') + be_bytes(1, 4) + entry));
  }
  const std::string hdlr = mp4_box("hdlr", std::string(8, '\0') + std::string(handler) + std::string(13, '\0'));
  return mp4_box("trak", track_header(tkhd_w, tkhd_h) +
                             mp4_box("mdia", mp4_box("mdhd", std::string(24, '\0')) + hdlr + mp4_box("minf", stbl)));
}

void make_clip(const fs::path& file, int width, int height, int fps, double seconds,
               std::initializer_list<const char*> extra_args) {
  fs::create_directories(file.parent_path());
  std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                fmt::format("testsrc=size={}x{}:rate={}:duration={}", width, height, fps, seconds),
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.push_back(file.string());
  if (run_program(args).exit_code != 0) throw std::runtime_error("ffmpeg failed making a test clip");
}

void make_wav(const fs::path& file, int milliseconds) {
  const std::uint32_t samples = static_cast<std::uint32_t>(milliseconds) * 8;
  const std::uint32_t data_bytes = samples * 2;
  auto le = [](std::uint32_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string wav = "RIFF" + le(36 + data_bytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                    le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data_bytes, 4);
  wav.append(data_bytes, '\0');
  write_fixture_file(file, wav);
}

void make_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  write_fixture_file(file, encode_fixture(solid_picture(width, height, {40, 90, 200}), PictureFormat::Png));
}

void make_animated_png(const fs::path& file, std::uint32_t width, std::uint32_t height) {
  const std::string png = encode_fixture(solid_picture(width, height, {200, 90, 40}), PictureFormat::Png);
  // Signature and IHDR (8 + 25 bytes), then an acTL chunk (frames 1, plays 0).
  const std::string actl = be_bytes(8, 4) + "acTL" + be_bytes(1, 4) + be_bytes(0, 4) + be_bytes(0, 4);
  write_fixture_file(file, png.substr(0, 33) + actl + png.substr(33));
}

void write_fake_ffmpeg(const fs::path& program, const fs::path& log, std::string_view body) {
  write_fixture_file(program, fmt::format("#!/bin/sh\necho \"$*\" >> '{}'\n{}\n", log.string(), body));
  ::chmod(program.c_str(), 0755);
}

std::vector<std::string> logged_runs(const fs::path& log) {
  std::vector<std::string> lines;
  std::istringstream in(read_fixture_file(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace quarnelle::testing
