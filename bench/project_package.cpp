// Figures for project packages: export and import of a work whose shots hold
// N MiB of pictures (argument 1, default 2048), timed beside `zip -0 -r` and
// `unzip` of the same files, with the peak memory of this process after a
// quarter of the media and after all of it. Goal: within 1.3x of zip / unzip,
// and peak memory flat in the media size. Prints figures; never part of the
// test run.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "database/sql_exec.h"
#include "services/project_package/package_export.h"
#include "services/project_package/package_import.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quarnelle;
using Stopwatch = std::chrono::steady_clock;

constexpr std::size_t kFileMiB = 64;

double seconds_since(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Runs a peer program (argument vector, no shell) in `folder`; its seconds.
double run_peer(const std::vector<std::string>& args, const fs::path& folder) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const auto start = Stopwatch::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return seconds_since(start);
}

// A work with one chapter and one shot per 64 MiB picture.
std::int64_t seed_work(AppState& state, const fs::path& data_dir, std::size_t mib, int batch) {
  auto reply = invoke_command(state, "create_project", {{"input", {{"title", fmt::format("bench {}", batch)}}}});
  const std::int64_t work = reply.value.get<std::int64_t>();
  reply = invoke_command(state, "create_chapter", {{"input", {{"project_id", work}, {"title", "一"}}}});
  const std::int64_t chapter = reply.value.get<std::int64_t>();
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  for (std::size_t f = 0; f < mib / kFileMiB; ++f) {
    const std::string relative = fmt::format("storyboard_images/{}/shot_{}.png", batch, f);
    fs::create_directories((data_dir / relative).parent_path());
    std::ofstream out(data_dir / relative, std::ios::binary);
    for (std::size_t m = 0; m < kFileMiB; ++m) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    (void)execute_locked(state.db,
                         "INSERT INTO storyboard_shot (project_id, chapter_id, shot_no, order_index, image_path, "
                         "status) VALUES (?1, ?2, ?3, ?3, ?4, 'done')",
                         work, chapter, static_cast<std::int64_t>(f), relative);
  }
  return work;
}

struct Figures {
  double export_s, zip_s, import_s, unzip_s;
  long peak_mib;
};

Figures measure(AppState& state, const fs::path& data_dir, const fs::path& scratch, std::size_t mib, int batch) {
  const std::int64_t work = seed_work(state, data_dir, mib, batch);
  const fs::path package = scratch / fmt::format("package{}.zip", batch);
  auto start = Stopwatch::now();
  if (auto done = export_project_package(state, data_dir, work, package.string(), true, "2024-01-01 00:00:00");
      !done) {
    std::fprintf(stderr, "export failed: %s\n", display_app_error(done.error()).c_str());
    std::exit(1);
  }
  Figures figures{};
  figures.export_s = seconds_since(start);
  const fs::path peer_zip = scratch / fmt::format("peer{}.zip", batch);
  figures.zip_s = run_peer({"zip", "-0", "-q", "-r", peer_zip.string(), fmt::format("storyboard_images/{}", batch)},
                           data_dir);
  start = Stopwatch::now();
  auto imported = import_project_package(state, data_dir, package.string());
  figures.import_s = seconds_since(start);
  if (!imported) {
    std::fprintf(stderr, "import failed: %s\n", display_app_error(imported.error()).c_str());
    std::exit(1);
  }
  const fs::path unzipped = scratch / fmt::format("unzipped{}", batch);
  fs::create_directories(unzipped);
  figures.unzip_s = run_peer({"unzip", "-q", "-o", package.string(), "-d", unzipped.string()}, scratch);
  figures.peak_mib = peak_rss_mib();
  // Free the disk before the next size.
  std::error_code ignored;
  fs::remove(package, ignored);
  fs::remove(peer_zip, ignored);
  fs::remove_all(unzipped, ignored);
  fs::remove_all(data_dir / "imported_media", ignored);
  fs::remove_all(data_dir / "storyboard_images" / std::to_string(batch), ignored);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 2048;
  const fs::path root = fs::temp_directory_path() / fmt::format("quarnelle-bench-package-{}", ::getpid());
  const fs::path data_dir = root / "data";
  const fs::path scratch = root / "scratch";
  fs::create_directories(scratch);
  auto state = setup_headless(data_dir, nullptr);
  if (!state) {
    std::fprintf(stderr, "set-up failed: %s\n", display_app_error(state.error()).c_str());
    return 1;
  }
  const long base = peak_rss_mib();
  const Figures quarter = measure(**state, data_dir, scratch, std::max<std::size_t>(kFileMiB, mib / 4), 1);
  const Figures full = measure(**state, data_dir, scratch, mib, 2);
  fmt::print("media: {} MiB in {} MiB pictures (and {} MiB for the memory comparison)\n", mib, kFileMiB,
             std::max<std::size_t>(kFileMiB, mib / 4));
  fmt::print("export: {:.2f} s   zip -0 -r: {:.2f} s   ratio {:.2f}x   goal <= 1.3x\n", full.export_s, full.zip_s,
             full.export_s / full.zip_s);
  fmt::print("import: {:.2f} s   unzip:     {:.2f} s   ratio {:.2f}x   goal <= 1.3x\n", full.import_s, full.unzip_s,
             full.import_s / full.unzip_s);
  fmt::print("peak memory: {} MiB after set-up, {} MiB after a quarter of the media, {} MiB after all of it\n", base,
             quarter.peak_mib, full.peak_mib);
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return 0;
}
