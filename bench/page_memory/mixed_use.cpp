// The web process's resident memory over a stretch of mixed use in the real
// window, as a person works for hours: rounds of the library, typing in a
// chapter, a clip on 视频与配音 played to its end, the chapter's film played
// a while, the storyboard, a second work's overview and a settings tab, with
// the works list refreshed as an AI client's new work makes it. Every
// `report` minutes it reads the web process at rest on the works page, as
// left and after the JavaScript heap has been collected whole (as
// bench_page_memory does), and at the end prints the growth per hour: the
// slope of a least-squares line through the readings after a collection,
// over the whole stretch and over its second half (a process that levels
// off has a second half near flat).
//
// Usage: bench_mixed_use [minutes] [report]  (defaults 10 and 2 minutes)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_work.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

using Clock = std::chrono::steady_clock;

// One round of use, about fifteen seconds.
std::string round_script(long long work, long long other, int round) {
  return "const WORK = " + std::to_string(work) + ", OTHER = " + std::to_string(other) +
         ", ROUND = " + std::to_string(round) + R"JS(;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const until = async (test, ms = 10000) => {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) if (test()) return true;
      return false;
    };
    const go = async (hash, selector) => {
      location.hash = hash;
      if (!(await until(() => document.querySelector(selector)))) throw new Error(`${hash}: no ${selector}`);
      await frame();
    };
    // Plays the player in `root` a while (to its end when it is shorter).
    const play = async (root, ms) => {
      root.querySelector('[data-play]')?.click();
      await until(() => ['playing', 'failed'].includes(root.dataset.playerState));
      await sleep(ms);
      return root.dataset.playerState;
    };
    const ipc = window.__QUARNELLE_IPC__;
    // From a settings tab (where the last round ended) to the library, which
    // reads the works anew.
    await go(ROUND % 2 ? '#/settings/chat' : '#/settings/prefs', 'section.settings');
    await go('#/works', '.work-card');
    if (ROUND % 4 === 0) {
      await ipc.invoke('create_project', { input: { title: `第${ROUND}轮的新书`, genre: '科幻' } });
      window.dispatchEvent(new Event('focus'));
      await sleep(300);
    }
    await go(`#/works/${WORK}/chapters`, '#chapter-content .cm-content');
    document.querySelector('#chapter-content .cm-content').focus();
    for (const ch of '夜色渐深，船在星海里慢慢转向。') {
      document.execCommand('insertText', false, ch);
      await frame();
    }
    await until(() => document.querySelector('.chapter-editor')?.dataset.saveState === 'saved');
    await go(`#/works/${WORK}/media`, '.shot-media [data-clip] [data-play]');
    const clip = await play(document.querySelector('.shot-media [data-clip]'), 2600);
    await go(`#/works/${WORK}/film`, '#chapter-film-video [data-play]');
    const film = await play(document.querySelector('#chapter-film-video'), 1200);
    await go(`#/works/${WORK}/storyboard`, '.storyboard-page');
    await sleep(300);
    await go(`#/works/${OTHER}/overview`, '#overview-title');
    await go(ROUND % 2 ? '#/settings/prefs' : '#/settings/chat', 'section.settings');
    await sleep(300);
    return { clip, film };)JS";
}

// Runs a round: its answer, or the page's error as {"error": ...}.
Json run_round(AppProcess& app, long long work, long long other, int round) {
  const Json reply = app.control({{"op", "eval"}, {"script", round_script(work, other, round)}});
  return reply.value("ok", false) ? reply["result"] : Json{{"error", reply}};
}

struct Point {
  double minutes = 0;
  double mib = 0;
};

// MiB per hour of the least-squares line through `points`; 0 with fewer than two.
double slope_per_hour(const std::vector<Point>& points) {
  if (points.size() < 2) return 0;
  double mean_x = 0, mean_y = 0;
  for (const auto& point : points) {
    mean_x += point.minutes;
    mean_y += point.mib;
  }
  mean_x /= static_cast<double>(points.size());
  mean_y /= static_cast<double>(points.size());
  double covariance = 0, variance = 0;
  for (const auto& point : points) {
    covariance += (point.minutes - mean_x) * (point.mib - mean_y);
    variance += (point.minutes - mean_x) * (point.minutes - mean_x);
  }
  return variance > 0 ? covariance / variance * 60 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int minutes = count_argument(argc, argv, 10);
  const int report = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  TempDir media;
  ProgramWindow window;
  const auto work = start_with_memory_work(window, media.path());
  if (!work) return 1;
  AppProcess& app = window.app();
  const auto other = make_work(app, R"JS(
    return await window.__QUARNELLE_IPC__.invoke('create_project', { input: { title: '夜航船', genre: '悬疑' } });)JS");
  if (!other) return 1;

  // A first round opens every page once; the readings start after it.
  if (const Json first = run_round(app, *work, *other, 0); !first.contains("clip")) {
    std::fprintf(stderr, "the first round failed: %s\n", first.dump().c_str());
    return 1;
  }
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double, std::ratio<60>>(Clock::now() - start).count(); };
  std::vector<Point> points;
  const auto read = [&](int rounds) {
    const double at = elapsed();
    const Reading reading = rest_on_works(app);
    points.push_back({at, reading.collected});
    std::printf(
        "%6.1f min, %4d rounds: after a collection %7.1f MiB (%+6.1f; JavaScript heap %5.1f MiB), as left "
        "%7.1f MiB\n",
        at, rounds, reading.collected, reading.collected - points.front().mib, reading.heap_mib, reading.as_left);
    std::fflush(stdout);
  };
  read(0);
  int rounds = 0;
  int rounds_read = 0;
  int failed_plays = 0;
  double next_report = report;
  while (elapsed() < minutes) {
    const Json took = run_round(app, *work, *other, ++rounds);
    if (!took.contains("clip")) {
      std::fprintf(stderr, "round %d failed: %s\n%s", rounds, took.dump().c_str(), app.log().c_str());
      return 1;
    }
    if (took["clip"] != "playing" && took["clip"] != "ended") ++failed_plays;
    if (elapsed() >= next_report) {
      read(rounds);
      rounds_read = rounds;
      next_report = elapsed() + report;
    }
  }
  if (rounds_read != rounds) read(rounds);
  const std::vector<Point> second_half(points.begin() + static_cast<long>(points.size() / 2), points.end());
  std::printf(
      "\n%d rounds over %.1f min (%d clips that did not play): web process %.1f -> %.1f MiB after a "
      "collection (%+.1f)\n",
      rounds, points.back().minutes, failed_plays, points.front().mib, points.back().mib,
      points.back().mib - points.front().mib);
  const double whole_slope = slope_per_hour(points);
  const double second_slope = slope_per_hour(second_half);
  std::printf("  growth per hour: %+.1f MiB over the whole stretch, %+.1f MiB over its second half\n", whole_slope,
              second_slope);
  // No bare window can do this work without the back end, so the stretch is
  // its own peer: a process that levels off grows far slower in its second
  // half than over the whole.
  if (whole_slope > 0) {
    std::printf("  second half / whole stretch: %.2fx (goal: levels off, near 0x)\n", second_slope / whole_slope);
  }
  app.kill_now();
  return 0;
}
