// Figures for the comic strip export: a chapter of 60 shots with pictures of
// 1080 × 1920 stacked into one PNG strip (1080 × 115200). Prints the time and
// the peak memory of the export, beside a peer measured in the same run: the
// same strip composed on a whole canvas in memory (every picture drawn into
// one RGBA buffer, then encoded with the same encoder and settings). The goal is a peak
// below 1.5 × the canvas size. Never part of the test run.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "app/setup.h"
#include "database/sql_exec.h"
#include "services/chapters/chapters.h"
#include "services/projects/project_service.h"
#include "services/storyboard/comic_export.h"
#include "services/storyboard/shot_store.h"
#include "shared/atomic_file.h"
#include "shared/image/picture_codec.h"

namespace {

using namespace quarnelle;
namespace fs = std::filesystem;
using Stopwatch = std::chrono::steady_clock;

constexpr int kShots = 60;
constexpr std::uint32_t kWidth = 1080;
constexpr std::uint32_t kHeight = 1920;

// A picture with some structure, so that encoders have real work.
Picture shot_picture(int index) {
  Picture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.channels = 3;
  picture.pixels.resize(picture.row_bytes() * kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture.pixels.data() + picture.row_bytes() * y;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<std::uint8_t>((x + index * 17) % 256);
      row[3 * x + 1] = static_cast<std::uint8_t>((y / 3 + index * 31) % 256);
      row[3 * x + 2] = static_cast<std::uint8_t>(((x ^ y) + index) % 256);
    }
  }
  return picture;
}

// Resets the process's peak resident size, so that the next reading covers
// only what runs after it.
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident size since the last reset, in bytes.
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::uint64_t resident_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct Figures {
  double ms = 0;
  std::uint64_t peak = 0;
  std::uint64_t baseline = 0;
};

template <class Run>
Figures measure(Run&& run) {
  Figures figures;
  figures.baseline = resident_memory();
  reset_peak_memory();
  const auto start = Stopwatch::now();
  run();
  figures.ms = std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
  figures.peak = peak_memory();
  return figures;
}

// The peer: the whole canvas in memory, every picture drawn into it, then
// encoded with the same PNG encoder.
void compose_on_whole_canvas(const std::vector<fs::path>& files, const fs::path& out) {
  std::vector<std::uint8_t> canvas(std::size_t{kWidth} * kHeight * kShots * 4, 255);
  std::size_t y0 = 0;
  for (const auto& file : files) {
    auto bytes = read_file_bytes(file);
    auto picture = decode_picture(*bytes, PictureFormat::Jpeg, kDefaultPictureDecodeLimit);
    for (std::uint32_t y = 0; y < picture->height; ++y)
      picture_row_to_rgba(*picture, y, {canvas.data() + (y0 + y) * kWidth * 4, std::size_t{kWidth} * 4});
    y0 += picture->height;
  }
  PictureEncodeOptions options;  // the export's own settings
  options.png_compression_level = 1;
  options.png_single_filter = true;
  auto encoder = start_picture_encoder(PictureFormat::Png, kWidth, kHeight * kShots, options);
  for (std::size_t y = 0; y < y0; ++y) (void)(*encoder)->write_row({canvas.data() + y * kWidth * 4, kWidth * 4});
  auto encoded = (*encoder)->finish();
  (void)write_file_atomically(out, *encoded);
}

}  // namespace

int main() {
  const fs::path root = fs::temp_directory_path() / fmt::format("quarnelle-bench-comic-{}", ::getpid());
  fs::create_directories(root);
  auto state = setup_headless(root / "data", std::make_shared<NullEventSink>());
  if (!state) {
    std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
    return 1;
  }
  auto& app = **state;
  const fs::path data_dir = root / "data";
  ProjectInput work;
  work.title = "条漫";
  const std::int64_t project = *insert_project(app, work);
  const std::int64_t chapter = *insert_locked(app.db, "INSERT INTO chapter (project_id, title) VALUES (?1, '第一章')", project);
  std::vector<fs::path> files;
  for (int i = 0; i < kShots; ++i) {
    const std::string relative = fmt::format("storyboard_images/{}/{}/shot_{}.jpg", project, chapter, i);
    const fs::path file = data_dir / relative;
    fs::create_directories(file.parent_path());
    PictureEncodeOptions options;
    options.jpeg_quality = 85;
    (void)write_file_atomically(file, *encode_picture(shot_picture(i), PictureFormat::Jpeg, options));
    files.push_back(file);
    (void)execute_locked(app.db,
                         "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, image_path, status) "
                         "VALUES (?1, ?2, ?3, ?3, ?4, 'done')",
                         project, chapter, std::int64_t{i}, relative);
  }

  const double canvas_mb = double(kWidth) * kHeight * kShots * 4 / (1024 * 1024);
  const Figures ours = measure([&] {
    auto exported = export_storyboard_comic(app, data_dir, chapter, root / "strip.png");
    if (!exported) std::fprintf(stderr, "export failed: %s\n", display_app_error(exported.error()).c_str());
  });
  const Figures peer = measure([&] { compose_on_whole_canvas(files, root / "peer.png"); });

  const auto mb = [](std::uint64_t bytes) { return double(bytes) / (1024 * 1024); };
  std::printf("comic strip: %d pictures of %ux%u -> %ux%u PNG, canvas %.1f MB\n", kShots, kWidth, kHeight, kWidth,
              kHeight * kShots, canvas_mb);
  std::printf("  export_storyboard_comic: %8.0f ms, peak %7.1f MB (%.1f MB before), peak/canvas %.2f, file %.1f MB\n",
              ours.ms, mb(ours.peak), mb(ours.baseline), mb(ours.peak) / canvas_mb,
              mb(fs::file_size(root / "strip.png")));
  std::printf("  whole-canvas peer:       %8.0f ms, peak %7.1f MB (%.1f MB before), peak/canvas %.2f\n", peer.ms,
              mb(peer.peak), mb(peer.baseline), mb(peer.peak) / canvas_mb);
  std::printf("  time ratio (ours/peer) %.2f, peak ratio (ours/peer) %.2f; goal: peak/canvas < 1.5\n",
              ours.ms / peer.ms, double(ours.peak) / double(peer.peak));
  state->reset();
  fs::remove_all(root);
  return 0;
}
