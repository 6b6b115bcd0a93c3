// The web process's resident memory in the real window as a person moves
// between the pages: a novel with chapters, characters and shots, and every
// page of the program (the library, each tab of the work, products,
// materials, each settings tab) opened in turn, a visit every quarter second
// or so. It prints the web process's RSS after the first round (every page
// opened once) and then every 200 visits up to 1,000 more, each read on the
// works page after it has rested there, with the DOM's size beside it; the
// goal is that the 1,000 visits add at most 40 MiB. The first chapter's first
// three shots have a picture, a clip and speech, and the chapter has a film, as
// a person's work has once it is made (the files made here with ffmpeg).
//
// Usage: bench_page_memory [visits] [page ...]  (default 1000, every page)
// A page is named by its route without "#/" and the work: works, media,
// film, settings/chat, ...; naming some visits only those, in turn.
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui_harness.h"

using namespace quarnelle::gui_test;

namespace {

constexpr double kGoalGrowthMib = 40;
constexpr int kReportEvery = 200;
// Visits per evaluation: each stays well inside the control channel's wait.
constexpr int kVisitsPerCall = 50;
// Before each reading: JavaScriptCore collects and WebKit gives back pages
// when the page is idle.
constexpr auto kRest = std::chrono::seconds(10);

// Every page's route, or of those `only` names (empty: every page).
std::vector<std::string> routes(long long work, const std::vector<std::string>& only) {
  const std::string base = "#/works/" + std::to_string(work) + "/";
  std::vector<std::pair<std::string, std::string>> named = {{"works", "#/works"}};
  for (const char* tab : {"overview", "chapters", "bible", "storyboard", "media", "film", "export", "compliance"}) {
    named.emplace_back(tab, base + tab);
  }
  named.emplace_back("products", "#/products");
  named.emplace_back("materials", "#/materials");
  for (const char* tab :
       {"chat", "image", "video", "tts", "usage", "jianying", "ffmpeg", "clients", "updates", "prefs"}) {
    named.emplace_back(std::string("settings/") + tab, std::string("#/settings/") + tab);
  }
  std::vector<std::string> all;
  for (const auto& [name, route] : named) {
    if (only.empty() || std::ranges::find(only, name) != only.end()) all.push_back(route);
  }
  return all;
}

// A picture, a clip and speech made with ffmpeg in `dir`; false when ffmpeg
// could not make them.
bool make_media(const std::filesystem::path& dir) {
  const std::pair<const char*, const char*> files[] = {
      {"picture.png", "-f lavfi -i color=c=0x3366aa:s=640x360 -frames:v 1"},
      {"clip.mp4", "-f lavfi -i testsrc=size=640x360:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p"},
      {"speech.mp3", "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame"},
  };
  for (const auto& [name, arguments] : files) {
    const std::string command = std::string("ffmpeg -hide_banner -loglevel error -y ") + arguments + " '" +
                                (dir / name).string() + "' </dev/null";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

// Resident MiB of the program's web process; 0 when there is none.
double web_process_mib(AppProcess& app) {
  const auto web = processes_named(app.pid(), "WebKitWebProces");
  return web.empty() ? 0 : proc_status_number(web.front(), "VmRSS:") / 1024.0;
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
    reading.last = web_process_mib(app);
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
  const int visits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  Xvfb::instance();
  TempDir folder;
  TempDir media;
  if (!make_media(media.path())) {
    std::fprintf(stderr, "ffmpeg could not make the work's media\n");
    return 1;
  }
  AppProcess app(folder.path());
  if (!app.start_first_instance() || !app.wait_page_ready()) {
    std::fprintf(stderr, "the program did not start\n%s", app.log().c_str());
    return 1;
  }
  const Json work = app.eval("const MEDIA = " + Json(media.path().string()).dump() + R"JS(;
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
      const shotId = await ipc.invoke('create_storyboard_shot', { input: { project_id: id, chapter_id: first,
          scene: `甲板${i}`, action: '船在星海里慢慢转向。', dialogue: '到了。' } });
      if (i > 3) continue;
      await ipc.invoke('import_shot_image', { shotId, srcPath: MEDIA + '/picture.png' });
      await ipc.invoke('import_shot_video', { shotId, srcPath: MEDIA + '/clip.mp4' });
      await ipc.invoke('import_shot_audio', { shotId, srcPath: MEDIA + '/speech.mp3' });
    }
    await ipc.invoke('generate_chapter_film', { projectId: id, chapterId: first, transition: 'fade', transitionSecs: 0.3 });
    const films = (await ipc.invoke('list_film_tasks', { chapterId: first })).map((f) => f.status);
    if (films.join() !== 'done') return { films };
    return id;)JS");
  if (!work.is_number()) {
    std::fprintf(stderr, "the work was not made: %s\n", work.dump().c_str());
    return 1;
  }
  const auto all = routes(work.get<long long>(), only);
  if (all.empty()) {
    std::fprintf(stderr, "no page is named so\n");
    return 1;
  }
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
