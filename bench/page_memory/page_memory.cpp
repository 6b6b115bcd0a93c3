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

#include "memory_work.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr double kGoalGrowthMib = 40;
constexpr int kReportEvery = 200;
// Visits per evaluation: each stays well inside the control channel's wait.
constexpr int kVisitsPerCall = 50;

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
  ProgramWindow window;
  const auto work = start_with_memory_work(window, media.path());
  AppProcess& app = window.app();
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
