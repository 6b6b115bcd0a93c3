// Starts the desktop program several times under a private Xvfb and prints,
// per run and as medians: exec → main window mapped, exec → the page's first
// contentful paint, and the resident memory of the program and all its child
// processes (the web and network processes) once the page has settled.
// Uses port 47620: it waits while another instance holds it.

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "gui_harness.h"

using namespace quarnelle::gui_test;

namespace {

// Resident kilobytes of `pid` and every process below it.
long tree_rss_kib(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, long> rss;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) parent[pid] = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) rss[pid] = std::atol(line.c_str() + 6);
    }
  }
  closedir(proc);
  long total = 0;
  for (const auto& [pid, kib] : rss) {
    for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        total += kib;
        break;
      }
    }
  }
  return total;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  Xvfb::instance();
  std::vector<double> mapped_ms, paint_ms, rss_mib;
  for (int run = 0; run < runs; ++run) {
    TempDir folder;
    AppProcess app(folder.path());
    if (!wait_for_free_instance_port()) return 1;
    const auto exec_wall = std::chrono::system_clock::now();
    const auto exec = std::chrono::steady_clock::now();
    app.start();
    while (!(find_x_window("Quarnelle", app.pid()).value_or(XWindowInfo{}).viewable)) {
      if (std::chrono::steady_clock::now() - exec > kLongWait) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double mapped = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exec).count();
    if (!app.wait_page_ready()) return 1;
    // First contentful paint as the page's own clock saw it, against exec.
    const Json paint = app.eval(R"JS(
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const entry = performance.getEntriesByName('first-contentful-paint')[0];
      return performance.timeOrigin + (entry ? entry.startTime : performance.now());)JS");
    const double exec_epoch_ms =
        std::chrono::duration<double, std::milli>(exec_wall.time_since_epoch()).count();
    const double painted = paint.is_number() ? paint.get<double>() - exec_epoch_ms : -1;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let the web processes settle
    const double rss = tree_rss_kib(app.pid()) / 1024.0;
    std::printf("run %d: window mapped %.0f ms, first paint %.0f ms, resident %.1f MiB\n", run + 1, mapped, painted,
                rss);
    mapped_ms.push_back(mapped);
    paint_ms.push_back(painted);
    rss_mib.push_back(rss);
    app.kill_now();
  }
  std::printf("median of %d: exec -> window mapped %.0f ms; exec -> first paint %.0f ms; "
              "resident memory (program + web processes) %.1f MiB\n",
              runs, median(mapped_ms), median(paint_ms), median(rss_mib));
  return 0;
}
