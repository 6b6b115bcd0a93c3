// A library of 1,000 works in the real window, beside its peer: the same
// 1,000 titles, read with the same command, written as one plain list (a <ul>
// of <li>) into the same page, in a scrolling box where the works list
// stands. Two figures, each against the goal of at most 1.2 times the peer:
//   show    from the route change to the works page (the peer: from asking
//           for the works) to the frame after the first card (the list) is
//           painted: reading the works, the page's own start, layout, paint;
//   scroll  one 2,000 px scroll step of the list to the frame after it is
//           painted, the median of three steps down from the top.
//
// Usage: bench_works_list [runs]  (default 5)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr int kWorks = 1000;
constexpr double kGoalRatio = 1.2;

// The route the page waits on between turns: light, and not the works list.
constexpr const char* kElsewhere = "#/settings/prefs";

// Frames and waits shared by both turns.
constexpr const char* kHelpers = R"JS(
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const frames = async (n) => { for (let i = 0; i < n; i++) await frame(); };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // One 2,000 px step of `box`, three times: each to the frame after the
  // one that paints it (scroll events and Vue's update come before the
  // first frame's callbacks).
  const scrollSteps = async (box) => {
    const steps = [];
    for (let i = 0; i < 3; i++) {
      await sleep(150);
      const start = performance.now();
      box.scrollTop += 2000;
      await frames(2);
      steps.push(performance.now() - start);
    }
    return steps;
  };
)JS";

// The works page: the first card is looked for in every frame's callbacks,
// so the frame that finds it paints it, and the next frame's callbacks come
// after that paint.
const std::string kPageTurn = std::string(kHelpers) + R"JS(
  location.hash = ')JS" + kElsewhere +
                              R"JS(';
  await sleep(300);
  const start = performance.now();
  location.hash = '#/works';
  const shown = () => document.querySelector('.work-card .work-title')?.textContent;
  while (!shown()) {
    await frame();
    if (performance.now() - start > 60000) return { error: 'no card' };
  }
  await frame();
  const show = performance.now() - start;
  const list = document.querySelector('#works-list');
  const box = list.getBoundingClientRect();
  window.__worksListBox = { top: box.top, left: box.left, width: box.width, height: box.height };
  const steps = await scrollSteps(list);
  if (list.scrollTop < 6000) return { error: 'the list did not scroll' };
  return { show, steps };)JS";

// The peer: the same titles as a plain list in a box where the works list
// stood, over the page (which waits on another route).
const std::string kPlainTurn = std::string(kHelpers) + R"JS(
  location.hash = ')JS" + kElsewhere +
                               R"JS(';
  await sleep(300);
  const at = window.__worksListBox;
  const start = performance.now();
  const works = await window.__QUARNELLE_IPC__.invoke('list_projects', {});
  const box = document.createElement('div');
  box.style.cssText = `position: fixed; top: ${at.top}px; left: ${at.left}px; width: ${at.width}px; ` +
      `height: ${at.height}px; overflow-y: auto; background: var(--el-bg-color); z-index: 10`;
  const list = document.createElement('ul');
  for (const work of works) {
    const item = document.createElement('li');
    item.textContent = work.title;
    list.append(item);
  }
  box.append(list);
  document.body.append(box);
  await frames(2);
  const show = performance.now() - start;
  const steps = await scrollSteps(box);
  const scrolled = box.scrollTop;
  box.remove();
  if (works.length !== )JS" + std::to_string(kWorks) +
                               R"JS( || scrolled < 6000) return { error: 'the plain list fell short' };
  return { show, steps };)JS";

struct Figures {
  std::vector<double> show, scroll;
};

void print_goal(const char* what, double page, double plain) {
  const double ratio = plain > 0 ? page / plain : 0;
  std::printf("  %-38s works page %7.1f ms  plain list %7.1f ms  ratio %.3f  (goal <= %.2f: %s)\n", what, page, plain,
              ratio, kGoalRatio, verdict(ratio <= kGoalRatio));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = count_argument(argc, argv, 5);
  ProgramWindow window;
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  const auto made = seed(
      app,
      R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    for (let i = 1; i <= )JS" +
          std::to_string(kWorks) + R"JS(; i++) {
      await ipc.invoke('create_project', { input: { title: `第${i}部 星海余烬${i}`, summary: `一个关于远行与归来的故事，第${i}部。` } });
    }
    return (await ipc.invoke('list_projects', {})).length;)JS",
      [](const Json& count) { return count == kWorks; }, "the works were not made");
  if (!made) return 1;
  // A first visit loads the page's chunks and places the list for the peer.
  if (const Json warm = app.eval(kPageTurn); !warm.contains("show")) {
    std::fprintf(stderr, "the works page did not show: %s\n", warm.dump().c_str());
    return 1;
  }
  Figures page, plain;
  for (int run = 1; run <= runs; ++run) {
    // Alternating which goes first spreads drifts of a loaded machine evenly.
    for (int turn = 0; turn < 2; ++turn) {
      const bool page_turn = (run + turn) % 2 == 0;
      const Json took = app.eval(page_turn ? kPageTurn : kPlainTurn);
      if (!took.contains("show")) {
        std::fprintf(stderr, "run %d: the %s did not render: %s\n", run, page_turn ? "works page" : "plain list",
                     took.dump().c_str());
        return 1;
      }
      Figures& figures = page_turn ? page : plain;
      figures.show.push_back(took["show"].get<double>());
      std::printf("run %d %-20s show %7.1f ms, scroll steps", run, page_turn ? "works page" : "plain list (peer)",
                  took["show"].get<double>());
      for (const auto& step : took["steps"]) {
        figures.scroll.push_back(step.get<double>());
        std::printf(" %6.1f", step.get<double>());
      }
      std::printf(" ms\n");
    }
  }
  std::printf("\nmedians of %d runs, %d works (scroll: of %zu steps each):\n", runs, kWorks, page.scroll.size());
  print_goal("route -> first card painted", median(page.show), median(plain.show));
  print_goal("2,000 px scroll step -> painted", median(page.scroll), median(plain.scroll));
  app.kill_now();
  return 0;
}
