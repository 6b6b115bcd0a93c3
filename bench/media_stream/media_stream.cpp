// How a clip starts in the real window: the page's own player, which streams
// the file from the program's loopback listener, beside its peer in the same
// run and the same page, the file read through the media scheme into a blob
// and played from that (how the page played clips before).
//
// 1. A 528 MiB clip of real pictures (made here by ffmpeg: lossless noise,
//    its index at its end as ffmpeg writes it): the time from the click to
//    its first frame, the longest time the page goes without a frame from
//    the click until it has played a second, and the most the web and the
//    network process grew meanwhile beside the size of the file. Goals:
//    first frame within 1.5 s, no gap over 0.5 s, neither process ever
//    holding a copy of the file (growth below its size).
// 2. Ten plays in a row of a 20 MiB clip while 8 processes burn the CPU:
//    how many played (their position moved). Goal: all 10.
//
// Usage: bench_media_stream [runs]  (default 1: a run is part 1 once per
// way)
// Uses port 47620: it waits while another instance holds it.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kBigBytes = 528ull * 1024 * 1024;
constexpr std::uintmax_t kSmallBytes = 20ull * 1024 * 1024;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A clip of lossless noise at least `bytes` long: a short one first, to learn
// how many bytes a second takes, then one long enough.
bool make_clip(const fs::path& out, std::uintmax_t bytes) {
  const auto encode = [&](double seconds) {
    return run("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t " +
               std::to_string(seconds) +
               " -vf noise=alls=100:allf=t -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p '" + out.string() +
               "' </dev/null");
  };
  if (!encode(2)) return false;
  const double per_second = static_cast<double>(fs::file_size(out)) / 2;
  if (!encode(static_cast<double>(bytes) / per_second * 1.03 + 0.5)) return false;
  return fs::file_size(out) >= bytes;
}

// Processes that each keep one core busy until the object goes.
class CpuBurners {
 public:
  explicit CpuBurners(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~CpuBurners() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// The highest resident MiB of the web and the network process while it
// runs, sampled every 50 ms.
class MemoryPeaks {
 public:
  explicit MemoryPeaks(pid_t root) : root_(root), thread_([this] { sample(); }) {}
  ~MemoryPeaks() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  double web() const { return web_; }
  double network() const { return network_; }
  // MiB of the regular files the web and network processes hold open that
  // were removed (a player's download buffer: a copy of the file on disk).
  double copied_mib() const { return copied_; }
  static double removed_files_mib(pid_t root) {
    double total = 0;
    for (const char* name : {"WebKitWebProces", "WebKitNetworkP"}) {
      for (pid_t pid : processes_named(root, name)) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
          std::error_code ignored;
          const std::string target = fs::read_symlink(entry.path(), ignored).string();
          // Shared memory (the page's painted buffers, shared with the
          // window) is no file.
          if (!target.ends_with(" (deleted)") || target.starts_with("/memfd:") || target.starts_with("/dev/shm/")) {
            continue;
          }
          struct stat info {};
          if (::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total += static_cast<double>(info.st_size) / (1024 * 1024);
          }
        }
      }
    }
    return total;
  }
  static double now_mib(pid_t root, const char* name) {
    double total = 0;
    for (pid_t pid : processes_named(root, name)) total += proc_status_number(pid, "VmRSS:") / 1024.0;
    return total;
  }

 private:
  void sample() {
    while (running_) {
      web_ = std::max(web_.load(), now_mib(root_, "WebKitWebProces"));
      network_ = std::max(network_.load(), now_mib(root_, "WebKitNetworkP"));
      copied_ = std::max(copied_.load(), removed_files_mib(root_));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  pid_t root_;
  std::atomic<bool> running_{true};
  std::atomic<double> web_{0};
  std::atomic<double> network_{0};
  std::atomic<double> copied_{0};
  std::thread thread_;
};

// The page's player, or the peer's blob player, started on the clip of the
// first shot; answers {ok, first (ms to the first frame), gap (longest ms
// without a page frame until a second has played), moved (its position
// moved), address}.
std::string start_script(bool peer) {
  return std::string("const PEER = ") + (peer ? "true" : "false") + R"JS(;
    const root = document.querySelector('[data-clip]');
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const watch = { last: performance.now(), gap: 0, running: true };
    const frame = (now) => {
      watch.gap = Math.max(watch.gap, now - watch.last);
      watch.last = now;
      if (watch.running) requestAnimationFrame(frame);
    };
    const began = performance.now();
    requestAnimationFrame(frame);
    let first = -1, moved = false, address = '', failed = '';
    if (!PEER) {
      root.querySelector('[data-play]').click();
      for (const end = Date.now() + 60000; Date.now() < end && first < 0; await sleep(5)) {
        if (root.dataset.playerState === 'playing') first = performance.now() - began;
        if (root.dataset.playerState === 'failed') { failed = root.innerText; break; }
      }
      const player = root.querySelector('[data-player]');
      address = player?.dataset.address ?? '';
      const t0 = Number(player?.dataset.time ?? 0);
      await sleep(1000);
      moved = Number(root.querySelector('[data-player]')?.dataset.time ?? 0) > t0;
    } else {
      const src = root.dataset.src;
      const parts = [];
      let total = Infinity, type = '';
      for (let from = 0; from < total; from += 4 * 1024 * 1024) {
        const response = await fetch(src, { headers: { Range: `bytes=${from}-${from + 4 * 1024 * 1024 - 1}` } });
        total = Number(/\/(\d+)$/.exec(response.headers.get('Content-Range'))[1]);
        type ||= response.headers.get('Content-Type');
        parts.push(await response.blob());
      }
      address = URL.createObjectURL(new Blob(parts, { type }));
      const video = document.createElement('video');
      video.src = address;
      const playing = new Promise((resolve) => {
        video.addEventListener('playing', () => resolve(true), { once: true });
        video.addEventListener('error', () => resolve(false), { once: true });
        setTimeout(() => resolve(false), 60000);
      });
      void video.play().catch(() => undefined);
      if (await playing) first = performance.now() - began;
      else failed = 'error ' + (video.error?.code ?? 'timeout');
      const t0 = video.currentTime;
      await sleep(1000);
      moved = video.currentTime > t0;
      video.pause();
      video.removeAttribute('src');
      video.load();
      await sleep(100);
      URL.revokeObjectURL(address);
    }
    watch.running = false;
    return { ok: first >= 0, first, gap: watch.gap, moved, address: address.slice(0, 20), failed };)JS";
}

// Leaves the media tab and comes back, so that the next play starts a player
// anew.
bool reopen_media(AppProcess& app, long long work) {
  const std::string hash = "#/works/" + std::to_string(work);
  app.eval("location.hash = '" + hash + "/overview'; return true;");
  if (!wait_js(app, "return document.querySelector('#overview-title') !== null;")) return false;
  app.eval("location.hash = '" + hash + "/media'; return true;");
  return wait_js(app, "return document.querySelector('[data-clip] [data-play]') !== null;");
}

std::optional<long long> work_with_clip(AppProcess& app, const fs::path& clip) {
  return make_work(app, "const CLIP = " + Json(clip.string()).dump() + R"JS(;
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '长镜头', content_type: 'novel' } });
    const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章', content: '长夜。' } });
    const shots = await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true,
        shots: [{ scene: '长夜', shot_type: '远景', visual_kind: '', characters: [], action: '', dialogue: '',
                  narration: '夜很长。', emotion: '', camera: '', angle: '', composition: '', lens: '', lighting: '',
                  speaker: '', image_prompt: '长夜', negative_prompt: '' }] });
    await ipc.invoke('import_shot_video', { shotId: shots[0].id, srcPath: CLIP });
    return work;)JS");
}

struct Start {
  bool ok = false;
  double first = 0, gap = 0, web = 0, network = 0, on_disk = 0;
};

Start one_start(ProgramWindow& window, long long work, bool peer) {
  if (!reopen_media(window.app(), work)) return {};
  const double web_before = MemoryPeaks::now_mib(window.app().pid(), "WebKitWebProces");
  const double network_before = MemoryPeaks::now_mib(window.app().pid(), "WebKitNetworkP");
  MemoryPeaks peaks(window.app().pid());
  const Json answer = window.app().eval(start_script(peer));
  peaks.stop();
  Start start;
  if (!answer.is_object()) {
    std::fprintf(stderr, "%s: %s\n", peer ? "peer" : "player", answer.dump().c_str());
    return start;
  }
  start.ok = answer["ok"] == true && answer["moved"] == true;
  start.first = answer["first"].get<double>();
  start.gap = answer["gap"].get<double>();
  start.web = peaks.web() - web_before;
  start.network = peaks.network() - network_before;
  start.on_disk = peaks.copied_mib();
  if (!start.ok) std::fprintf(stderr, "%s did not play: %s\n", peer ? "peer" : "player", answer.dump().c_str());
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = count_argument(argc, argv, 1);
  TempDir media;
  const fs::path big = media.path() / "big.mp4";
  const fs::path small = media.path() / "small.mp4";
  if (!make_clip(big, kBigBytes) || !make_clip(small, kSmallBytes)) {
    std::fprintf(stderr, "ffmpeg could not make the clips\n");
    return 1;
  }
  const double big_mib = static_cast<double>(fs::file_size(big)) / (1024 * 1024);
  std::printf("clips: %.0f MiB and %.1f MiB (lossless noise, 1280x720, index at the end)\n", big_mib,
              static_cast<double>(fs::file_size(small)) / (1024 * 1024));

  ProgramWindow window;
  if (!window.start()) return 1;
  const auto big_work = work_with_clip(window.app(), big);
  const auto small_work = work_with_clip(window.app(), small);
  if (!big_work || !small_work) return 1;

  bool all_met = true;
  std::vector<double> first[2], gap[2], web[2], network[2], on_disk[2];
  int played[2] = {0, 0};
  for (int round = 0; round < runs; ++round) {
    for (const bool peer : {false, true}) {
      const Start start = one_start(window, *big_work, peer);
      played[peer] += start.ok;
      first[peer].push_back(start.first);
      gap[peer].push_back(start.gap);
      web[peer].push_back(start.web);
      network[peer].push_back(start.network);
      on_disk[peer].push_back(start.on_disk);
    }
  }
  const char* names[2] = {"stream (the player)", "blob (peer)"};
  std::printf("\n528 MiB clip, %d run(s) each (medians):\n", runs);
  for (int way = 0; way < 2; ++way) {
    std::printf(
        "  %-20s played %d/%d  first frame %7.0f ms  longest gap %6.0f ms  web +%6.0f MiB  network +%6.0f MiB"
        "  removed files held %5.0f MiB\n",
        names[way], played[way], runs, median(first[way]), median(gap[way]), median(web[way]), median(network[way]),
        median(on_disk[way]));
  }
  const double stream_first = median(first[0]);
  const double stream_gap = median(gap[0]);
  const double held = std::max({median(web[0]), median(network[0]), median(on_disk[0])});
  const bool first_met = played[0] == runs && stream_first <= 1500;
  const bool gap_met = played[0] == runs && stream_gap <= 500;
  const bool copy_met = held < big_mib;
  std::printf("  first frame: %.0f ms, %.2fx the peer's; goal <= 1500 ms: %s\n", stream_first,
              median(first[1]) > 0 ? stream_first / median(first[1]) : 0, verdict(first_met));
  std::printf("  longest gap: %.0f ms, %.2fx the peer's; goal <= 500 ms: %s\n", stream_gap,
              median(gap[1]) > 0 ? stream_gap / median(gap[1]) : 0, verdict(gap_met));
  std::printf("  most a process held: %.0f MiB of a %.0f MiB file (peer %.0f MiB); goal: no copy: %s\n", held, big_mib,
              std::max({median(web[1]), median(network[1]), median(on_disk[1])}), verdict(copy_met));
  all_met = first_met && gap_met && copy_met;

  std::printf("\n20 MiB clip, 10 plays in a row while 8 processes burn the CPU:\n");
  int loaded[2] = {0, 0};
  {
    CpuBurners burners(8);
    for (const bool peer : {false, true}) {
      for (int play = 0; play < 10; ++play) loaded[peer] += one_start(window, *small_work, peer).ok;
    }
  }
  for (int way = 0; way < 2; ++way) std::printf("  %-20s played %d/10\n", names[way], loaded[way]);
  std::printf("  goal: all 10 play: %s\n", verdict(loaded[0] == 10));
  all_met = all_met && loaded[0] == 10;
  return all_met ? 0 : 2;
}
