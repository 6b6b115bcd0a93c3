// The web process's resident memory in the real window as a person moves
// between the pages: a novel with chapters, characters and shots, and every
// page of the program (the library, each tab of the work, products,
// materials, each settings tab) opened in turn, a visit every quarter second
// or so. It prints the web process's RSS after the first round (every page
// opened once) and then every 200 visits up to 1,000 more, each read on the
// works page after it has rested there, with the DOM's size beside it: as
// the process was left, and after the page has had the JavaScript heap
// collected whole (see Reading). The goal is that the 1,000 visits add at
// most 40 MiB after a collection: what the page still holds. The first chapter's first
// three shots have a picture, a clip and speech, and the chapter has a film, as
// a person's work has once it is made (the files made here with ffmpeg).
//
// Its peer, in the same run once the program has ended: a bare GTK +
// WebKitGTK window (bench/shell_startup/bare_window.cpp) showing the same
// built page over the same visits, read the same way, with no back end. Its
// bridge answers from what the program's bridge answered during the first
// round (recorded in the page, written to a file); a call the recording does
// not hold fails as an unknown command does, and their number is printed.
// Both growths are printed with their ratio: what the page grows by itself
// beside what the program adds.
//
// Usage: bench_page_memory [visits] [page ...]  (default 1000, every page)
// A page is named by its route without "#/" and the work: works, media,
// film, settings/chat, ...; naming some visits only those, in turn. One page
// named alone is visited in turn with the works page (the work's overview
// when it is the works page): setting the hash the page already shows would
// not leave it, and the visits would measure nothing.
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
  if (all.size() == 1) all.push_back(all.front() == "#/works" ? base + "overview" : "#/works");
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
// The web process's RSS is sampled each second of the rest: `as_left` is the
// last sample. JavaScriptCore collects the whole heap only once the heap has
// grown enough since its last full collection, never on a timer at rest, so
// that sample lands anywhere between one collection and the next. The page
// then has the collector take the whole heap at once (the bench's extension
// in the web process, collect_garbage_extension.cpp) and the process rests
// again: `collected` is the memory the page still holds, `heap_mib` the
// JavaScript heap's own size after the collection.
struct Reading {
  double as_left = 0;
  double collected = 0;
  double heap_mib = 0;
  Json object_counts;  // the heap's objects after the collection, by kind
};

constexpr auto kRestAfterCollection = std::chrono::seconds(5);

Reading rest_on_works(AppProcess& app) {
  app.eval(R"JS(
    location.hash = '#/works';
    await new Promise((r) => setTimeout(r, 300));
    return true;)JS");
  Reading reading;
  for (auto waited = std::chrono::seconds(0); waited < kRest; waited += std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reading.as_left = web_process_mib(app.pid());
  }
  const Json heap = app.eval("return window.__benchCollectGarbage();");
  reading.heap_mib = heap.is_object() ? heap.value("heapSize", 0.0) / (1024 * 1024) : 0;
  reading.object_counts = heap.is_object() ? heap.value("objectTypeCounts", Json::object()) : Json::object();
  std::this_thread::sleep_for(kRestAfterCollection);
  reading.collected = web_process_mib(app.pid());
  return reading;
}

int dom_size(AppProcess& app) {
  const Json size = app.eval("return document.getElementsByTagName('*').length;");
  return size.is_number() ? size.get<int>() : 0;
}

// The program's answers, recorded at the message handler the bridge posts
// every call to (the bridge object itself is frozen): each reply text under
// the command's name, a space and its arguments as JSON, as the bare window's
// bridge looks them up.
constexpr const char* kStartRecording = R"JS(
  const proto = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
  const post = proto.postMessage;
  const recording = { answers: {}, pending: 0, stop() { proto.postMessage = post; } };
  window.__benchRecording = recording;
  proto.postMessage = function (message) {
    const key = `${message.cmd} ${JSON.stringify(message.args)}`;
    recording.pending++;
    return post.call(this, message).then((text) => {
      recording.pending--;
      recording.answers[key] = text;
      return text;
    }, (error) => {
      recording.pending--;
      recording.answers[key] = JSON.stringify({ ok: false, error: String(error && error.message || error) });
      throw error;
    });
  };
  return true;)JS";

// After the first round: back to the works page (so the recording holds what
// it reads on its return) and, in the program, the calls under way answered
// and the recording stopped and handed over.
constexpr const char* kBackToWorks = R"JS(
  location.hash = '#/works';
  await new Promise((r) => setTimeout(r, 300));
  return true;)JS";
constexpr const char* kStopRecording = R"JS(
  location.hash = '#/works';
  await new Promise((r) => setTimeout(r, 300));
  const recording = window.__benchRecording;
  for (let waited = 0; recording.pending > 0 && waited < 10000; waited += 50) {
    await new Promise((r) => setTimeout(r, 50));
  }
  recording.stop();
  delete window.__benchRecording;
  return recording.answers;)JS";

struct Growth {
  Reading first;
  Reading last;
  double growth() const { return last.collected - first.collected; }
  double growth_as_left() const { return last.as_left - first.as_left; }
};

void print_reading(const std::string& who, const std::string& when, const Reading& now, const Reading& start, int dom) {
  std::printf(
      "%s%s: after a collection %7.1f MiB (%+6.1f; JavaScript heap %5.1f MiB), as left %7.1f MiB (%+6.1f), DOM %d "
      "elements\n",
      who.c_str(), when.c_str(), now.collected, now.collected - start.collected, now.heap_mib, now.as_left,
      now.as_left - start.as_left, dom);
  std::fflush(stdout);
}

// The readings of one window after its first round: once rested, then every
// kReportEvery visits up to `visits` more, each line printed after `who`.
std::optional<Growth> readings(AppProcess& app, const std::vector<std::string>& all, int visits,
                               const std::string& who) {
  const int round = static_cast<int>(all.size());
  Growth growth;
  growth.first = growth.last = rest_on_works(app);
  if (growth.first.heap_mib == 0) {
    std::fprintf(stderr, "%sthe page could not have the heap collected (is the extension loaded?)\n%s", who.c_str(),
                 app.log().c_str());
    return std::nullopt;
  }
  print_reading(who, "after the first round (" + std::to_string(round) + " pages, each once)", growth.first,
                growth.first, dom_size(app));
  for (int done = 0; done < visits;) {
    const int step = std::min(kReportEvery, visits - done);
    for (int sent = 0; sent < step; sent += kVisitsPerCall) {
      if (!visit(app, all, round + done + sent, std::min(kVisitsPerCall, step - sent))) {
        std::fprintf(stderr, "%sthe visits stopped\n%s", who.c_str(), app.log().c_str());
        return std::nullopt;
      }
    }
    done += step;
    growth.last = rest_on_works(app);
    char when[64];
    std::snprintf(when, sizeof when, "after %4d visits more", done);
    print_reading(who, when, growth.last, growth.first, dom_size(app));
  }
  return growth;
}

// The kinds of heap object whose number grew most over the visits: where a
// page keeps what it no longer shows (components, elements, listeners), they
// name it.
void print_grown_objects(const Growth& growth) {
  std::vector<std::pair<long long, std::string>> grown;
  for (const auto& [kind, count] : growth.last.object_counts.items()) {
    const long long more = count.get<long long>() - growth.first.object_counts.value(kind, 0LL);
    if (more > 0) grown.emplace_back(more, kind);
  }
  std::ranges::sort(grown, std::greater{});
  std::printf("  heap objects that grew most in number:");
  if (grown.empty()) std::printf(" none");
  for (std::size_t i = 0; i < std::min<std::size_t>(grown.size(), 8); ++i) {
    std::printf("%s %s %+lld", i == 0 ? "" : ",", grown[i].second.c_str(), grown[i].first);
  }
  std::printf("\n");
}

void print_growth(const char* who, const Growth& growth) {
  std::printf(
      "  %-12s %7.1f -> %7.1f MiB, %+6.1f MiB after a collection; as left %+6.1f MiB; JavaScript heap %+.1f MiB\n", who,
      growth.first.collected, growth.last.collected, growth.growth(), growth.growth_as_left(),
      growth.last.heap_mib - growth.first.heap_mib);
  print_grown_objects(growth);
}

}  // namespace

int main(int argc, char** argv) {
  const int visits = count_argument(argc, argv, 1000);
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  TempDir media;
  if (!make_media(media.path())) {
    std::fprintf(stderr, "ffmpeg could not make the work's media\n");
    return 1;
  }
  ProgramWindow window;
  window.app().set_env("QUARNELLE_TEST_WEB_EXTENSIONS", COLLECT_GARBAGE_EXTENSION_DIR);
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  const auto work = make_work(app, "const MEDIA = " + Json(media.path().string()).dump() + R"JS(;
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
  if (!work) return 1;
  const auto all = routes(*work, only);
  if (all.empty()) {
    std::fprintf(stderr, "no page is named so\n");
    return 1;
  }
  const int round = static_cast<int>(all.size());
  app.eval(kStartRecording);
  if (!visit(app, all, 0, round)) {
    std::fprintf(stderr, "the first round of visits failed\n%s", app.log().c_str());
    return 1;
  }
  const Json answers = app.eval(kStopRecording);
  if (!answers.is_object()) {
    std::fprintf(stderr, "the program's answers were not recorded: %s\n", answers.dump().c_str());
    return 1;
  }
  const auto program = readings(app, all, visits, "");
  if (!program) return 1;
  const double growth = program->growth();
  std::printf(
      "\n%d visits after the first round: web process %.1f -> %.1f MiB after a collection, %+.1f MiB (goal <= +%.0f "
      "MiB: %s)\n",
      visits, program->first.collected, program->last.collected, growth, kGoalGrowthMib,
      verdict(growth <= kGoalGrowthMib));
  std::fflush(stdout);
  app.kill_now();

  // The peer: the same built page in a bare window over the same visits, its
  // bridge answering what the program answered.
  TempDir peer_folder;
  const auto answers_file = peer_folder.path() / "answers.json";
  std::ofstream(answers_file) << answers.dump();
  AppProcess bare(peer_folder.path(), BARE_WITH_PAGE_BINARY);
  bare.set_env("BARE_ANSWERS", answers_file.string());
  bare.set_env("BARE_WEB_EXTENSIONS", COLLECT_GARBAGE_EXTENSION_DIR);
  bare.set_env("BARE_CONTROL", (peer_folder.path() / "ctl.sock").string());
  bare.start();
  if (!bare.wait_page_ready() || !visit(bare, all, 0, round) || bare.eval(kBackToWorks) != true) {
    std::fprintf(stderr, "the bare window did not show the page over the first round\n%s", bare.log().c_str());
    return 1;
  }
  std::printf("\nthe peer: a bare window with the same page and the program's %zu recorded answers (no back end)\n",
              answers.size());
  const auto peer = readings(bare, all, visits, "bare window: ");
  if (!peer) return 1;
  const Json missed = bare.eval("return window.__bareMisses;");
  std::printf("\n%d visits after the first round, web process growth:\n", visits);
  print_growth("program", *program);
  print_growth("bare window", *peer);
  std::printf("  goal: the program <= +%.0f MiB after a collection: %s\n", kGoalGrowthMib,
              verdict(growth <= kGoalGrowthMib));
  // A growth near nothing gives no ratio worth printing.
  if (peer->growth() >= 1) {
    std::printf("  ratio program / bare window %.2f, the program %+.1f MiB beside it\n", growth / peer->growth(),
                growth - peer->growth());
  } else {
    std::printf(
        "  ratio program / bare window: none (the bare window grew under 1 MiB), the program %+.1f MiB "
        "beside it\n",
        growth - peer->growth());
  }
  std::printf("  calls the recording did not hold (answered as unknown commands): %d%s\n", missed.value("count", -1),
              missed.value("count", 0) > 0 ? ", first:" : "");
  for (const auto& key : missed.value("first", Json::array())) std::printf("    %s\n", key.get<std::string>().c_str());
  bare.kill_now();
  return 0;
}
