// The web process's resident memory in the real window as a person moves
// between the pages: a novel with chapters, characters and shots, and every
// page of the program (the library, each tab of the work, products,
// materials, each settings tab) opened in turn, a visit every quarter second
// or so. It prints the web process's RSS after the first round (every page
// opened once) and then every 200 visits up to 1,000 more, each read on the
// works page after it has rested there, with the DOM's size beside it; the
// goal is that the 1,000 visits add at most 40 MiB.
//
// Usage: bench_page_memory [visits]  (default 1000)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr double kGoalGrowthMib = 40;
constexpr int kReportEvery = 200;
// Visits per evaluation: each stays well inside the control channel's wait.
constexpr int kVisitsPerCall = 50;
// Before each reading: JavaScriptCore collects and WebKit gives back pages
// when the page is idle.
constexpr auto kRest = std::chrono::seconds(10);

std::vector<std::string> routes(long long work) {
  const std::string base = "#/works/" + std::to_string(work) + "/";
  std::vector<std::string> all = {"#/works"};
  for (const char* tab : {"overview", "chapters", "bible", "storyboard", "media", "film", "export", "compliance"}) {
    all.push_back(base + tab);
  }
  all.push_back("#/products");
  all.push_back("#/materials");
  for (const char* tab :
       {"chat", "image", "video", "tts", "usage", "jianying", "ffmpeg", "clients", "updates", "prefs"}) {
    all.push_back(std::string("#/settings/") + tab);
  }
  return all;
}

// Visits the routes from `from` on, `count` of them, going round.
bool visit(AppProcess& app, const std::vector<std::string>& all, int from, int count) {
  const Json result = app.eval("const routes = " + Json(all).dump() + "; const from = " + std::to_string(from) +
                               "; const count = " + std::to_string(count) + R"JS(;
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < count; i++) {
      location.hash = routes[(from + i) % routes.length];
      await new Promise((r) => setTimeout(r, 200));
      await frame();
      await frame();
    }
    return true;)JS");
  return result == true;
}

// Back on the works page, resting: what the reading compares is the same page.
// The web process's RSS is sampled each second of the rest; the goal is on
// the last sample, and the lowest is printed beside it: the two apart show
// garbage JavaScriptCore had not yet collected when the rest ended.
struct Reading {
  double last = 0;
  double lowest = 0;
};

Reading rest_on_works(AppProcess& app) {
  app.eval(R"JS(
    location.hash = '#/works';
    await new Promise((r) => setTimeout(r, 300));
    return true;)JS");
  Reading reading;
  for (auto waited = std::chrono::seconds(0); waited < kRest; waited += std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reading.last = web_process_mib(app.pid());
    reading.lowest = reading.lowest == 0 ? reading.last : std::min(reading.lowest, reading.last);
  }
  return reading;
}

int dom_size(AppProcess& app) {
  const Json size = app.eval("return document.getElementsByTagName('*').length;");
  return size.is_number() ? size.get<int>() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int visits = count_argument(argc, argv, 1000);
  ProgramWindow window;
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  const auto work = make_work(app, R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const id = await ipc.invoke('create_project', { input: { title: '星海余烬', summary: '一艘旧船载着最后的移民穿过星海。' } });
    let first = 0;
    for (let i = 1; i <= 12; i++) {
      const chapter = await ipc.invoke('create_chapter', { input: { project_id: id, title: `第${i}章 启程${i}`,
          content: `天还没亮，他就出发了。`.repeat(200) } });
      if (i === 1) first = chapter;
    }
    for (const name of ['林远', '苏晚', '老船长']) {
      await ipc.invoke('create_character', { input: { project_id: id, name, one_liner: `${name}是船上的人。` } });
    }
    for (let i = 1; i <= 8; i++) {
      await ipc.invoke('create_storyboard_shot', { input: { project_id: id, chapter_id: first, scene: `甲板${i}`,
          action: '船在星海里慢慢转向。', dialogue: '到了。' } });
    }
    return id;)JS");
  if (!work) return 1;
  const auto all = routes(*work);
  const int round = static_cast<int>(all.size());
  if (!visit(app, all, 0, round)) {
    std::fprintf(stderr, "the first round of visits failed\n%s", app.log().c_str());
    return 1;
  }
  const Reading start = rest_on_works(app);
  const double first = start.last;
  std::printf(
      "after the first round (%d pages, each once): web process %7.1f MiB (lowest in the rest %7.1f), DOM %d "
      "elements\n",
      round, first, start.lowest, dom_size(app));
  std::fflush(stdout);
  double last = first;
  for (int done = 0; done < visits;) {
    const int step = std::min(kReportEvery, visits - done);
    for (int sent = 0; sent < step; sent += kVisitsPerCall) {
      if (!visit(app, all, round + done + sent, std::min(kVisitsPerCall, step - sent))) {
        std::fprintf(stderr, "the visits stopped\n%s", app.log().c_str());
        return 1;
      }
    }
    done += step;
    const Reading now = rest_on_works(app);
    last = now.last;
    std::printf(
        "after %4d visits more: web process %7.1f MiB (%+6.1f MiB; lowest in the rest %7.1f, %+6.1f), DOM %d "
        "elements\n",
        done, last, last - first, now.lowest, now.lowest - start.lowest, dom_size(app));
    std::fflush(stdout);
  }
  const double growth = last - first;
  std::printf("\n%d visits after the first round: web process %.1f -> %.1f MiB, %+.1f MiB (goal <= +%.0f MiB: %s)\n",
              visits, first, last, growth, kGoalGrowthMib, growth <= kGoalGrowthMib ? "met" : "NOT met");
  app.kill_now();
  return 0;
}
