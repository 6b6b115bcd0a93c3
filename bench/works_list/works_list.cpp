// A library of 1,000 works in the real window, beside two peers in the same
// page, in a scrolling box where the works list stands: the same 1,000 titles
// read with the same command and written as one plain list (a <ul> of <li>),
// and the page's own card markup for every work drawn once, statically (its
// rows copied from the works list, all of them there from the start). The
// figures, each to the frame after the one that paints:
//   show    from the route change to the works page (the plain list: from
//           asking for the works) to the first card (the list) painted:
//           reading the works, the page's own start, layout, paint; goal at
//           most 1.2 times the plain list;
//   rested  one 2,000 px scroll step after the list has rested (its rows
//           drawn ahead), the median of three steps down from the top; goal
//           at most 1.2 times the plain list, printed beside the static cards
//           too;
//   fling   2,000 px steps one after another with no rest, each landing on
//           rows not drawn before (the first step, onto the rows drawn ahead,
//           is left out); goal at most 1.3 times the static cards;
//   jump    a move to a far place of the list after a rest (a drag of the
//           scroll bar); goal at most 1.3 times the static cards.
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
constexpr double kPlainGoalRatio = 1.2;
constexpr double kStaticGoalRatio = 1.3;

// The route the page waits on between turns: light, and not the works list.
constexpr const char* kElsewhere = "#/settings/prefs";

// Frames, waits and the scroll steps shared by every turn.
constexpr const char* kHelpers = R"JS(
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const frames = async (n) => { for (let i = 0; i < n; i++) await frame(); };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  // Scrolls `box` to `top` and waits for the frame after the one that paints
  // it (scroll events and Vue's update come before the first frame's callbacks).
  const stepTo = async (box, top) => {
    const start = performance.now();
    box.scrollTop = top;
    await frames(2);
    return performance.now() - start;
  };
  const scrollSteps = async (box) => {
    const rested = [];
    for (let i = 0; i < 3; i++) {
      await sleep(150);
      rested.push(await stepTo(box, box.scrollTop + 2000));
    }
    if (box.scrollTop < 6000) return { error: 'the list did not scroll' };
    await sleep(300);
    const fling = [];
    for (let i = 0; i < 6; i++) {
      const took = await stepTo(box, box.scrollTop + 2000);
      if (i > 0) fling.push(took);
    }
    const jump = [];
    for (const at of [0.75, 0.3, 0.9]) {
      await sleep(300);
      jump.push(await stepTo(box, Math.round(at * (box.scrollHeight - box.clientHeight))));
    }
    return { rested, fling, jump };
  };
)JS";

// The works page: the first card is looked for in every frame's callbacks,
// so the frame that finds it paints it, and the next frame's callbacks come
// after that paint. Before it scrolls, it keeps the list's place and a copy
// of its first row for the static cards.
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
  const row = list.querySelector('.virtual-list-row');
  window.__worksListCopy = { list: list.cloneNode(false), space: row.parentElement.cloneNode(false),
                             row: row.cloneNode(true), rowHeight: row.offsetHeight };
  const steps = await scrollSteps(list);
  return { show, ...steps };)JS";

// A peer's turn: the page waits on another route while the peer reads the
// works, timed from there; the peer's scrolling box is fixed where the works
// list stood, over the page, shown, scrolled and taken away again.
const std::string kPeerBox = R"JS(
  const peerWorks = async () => {
    location.hash = ')JS" + std::string(kElsewhere) +
                             R"JS(';
    await sleep(300);
    const start = performance.now();
    return { start, works: await window.__QUARNELLE_IPC__.invoke('list_projects', {}) };
  };
  const showPeer = async (box, start, works, what) => {
    const at = window.__worksListBox;
    box.style.cssText = `position: fixed; top: ${at.top}px; left: ${at.left}px; width: ${at.width}px; ` +
        `height: ${at.height}px; overflow-y: auto; background: var(--el-bg-color); z-index: 10`;
    document.body.append(box);
    await frames(2);
    const show = performance.now() - start;
    const steps = await scrollSteps(box);
    box.remove();
    if (works.length !== )JS" +
                             std::to_string(kWorks) +
                             R"JS() return { error: `the ${what} fell short` };
    return { show, ...steps };
  };
)JS";

// The plain list: the same titles in <li>s.
const std::string kPlainTurn = std::string(kHelpers) + kPeerBox + R"JS(
  const { start, works } = await peerWorks();
  const box = document.createElement('div');
  const list = document.createElement('ul');
  for (const work of works) {
    const item = document.createElement('li');
    item.textContent = work.title;
    list.append(item);
  }
  box.append(list);
  return await showPeer(box, start, works, 'plain list');)JS";

// The static cards: the works list's own markup (its classes carry the
// page's scoped styles) with a row for every three works, each card's texts
// those of its work.
const std::string kStaticTurn = std::string(kHelpers) + kPeerBox + R"JS(
  const { start, works } = await peerWorks();
  const copy = window.__worksListCopy;
  const box = copy.list.cloneNode(false);
  box.removeAttribute('id');
  const space = copy.space.cloneNode(false);
  const perRow = copy.row.querySelectorAll('.work-card').length;
  const rows = Math.ceil(works.length / perRow);
  space.style.height = `${rows * copy.rowHeight}px`;
  const set = (card, selector, text) => {
    const node = card.querySelector(selector);
    if (node) node.textContent = text;
  };
  for (let r = 0; r < rows; r++) {
    const row = copy.row.cloneNode(true);
    row.style.transform = `translateY(${r * copy.rowHeight}px)`;
    row.querySelectorAll('.work-card').forEach((card, column) => {
      const work = works[r * perRow + column];
      if (!work) {
        card.remove();
        return;
      }
      card.dataset.projectId = String(work.id);
      card.setAttribute('aria-label', work.title);
      set(card, '.work-title', work.title);
      set(card, '.work-cover span', work.title.slice(0, 1));
      set(card, '.work-summary', work.summary || '暂无简介');
    });
    space.append(row);
  }
  box.append(space);
  return await showPeer(box, start, works, 'static cards');)JS";

enum Turn { kPage, kPlain, kStatic, kTurns };
constexpr const char* kTurnNames[kTurns] = {"works page", "plain list (peer)", "static cards (peer)"};
const std::string* const kTurnScripts[kTurns] = {&kPageTurn, &kPlainTurn, &kStaticTurn};

struct Figures {
  std::vector<double> show, rested, fling, jump;
};

// Runs a turn's script: its answer, or the page's error as {"error": ...}.
Json run_turn(AppProcess& app, const std::string& script) {
  const Json reply = app.control({{"op", "eval"}, {"script", script}});
  return reply.value("ok", false) ? reply["result"] : Json{{"error", reply}};
}

void print_steps(const char* what, const Json& steps, std::vector<double>& into) {
  std::printf("  %s", what);
  for (const auto& step : steps) {
    into.push_back(step.get<double>());
    std::printf(" %5.1f", step.get<double>());
  }
}

void print_goal(const char* what, double page, const char* peer_name, double peer, double goal) {
  const double ratio = peer > 0 ? page / peer : 0;
  std::printf("  %-34s works page %6.1f ms  %-12s %6.1f ms  ratio %.3f  (goal <= %.2f: %s)\n", what, page, peer_name,
              peer, ratio, goal, verdict(ratio <= goal));
}

void print_ratio(const char* what, double page, const char* peer_name, double peer) {
  std::printf("  %-34s works page %6.1f ms  %-12s %6.1f ms  ratio %.3f\n", what, page, peer_name, peer,
              peer > 0 ? page / peer : 0);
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
  // A first visit loads the page's chunks and places the list for the peers.
  if (const Json warm = run_turn(app, kPageTurn); !warm.contains("show") || warm.contains("error")) {
    std::fprintf(stderr, "the works page did not show: %s\n", warm.dump().c_str());
    return 1;
  }
  Figures figures[kTurns];
  for (int run = 1; run <= runs; ++run) {
    // Turning which goes first spreads drifts of a loaded machine evenly.
    for (int order = 0; order < kTurns; ++order) {
      const int turn = (run + order) % kTurns;
      const Json took = run_turn(app, *kTurnScripts[turn]);
      if (!took.contains("show") || took.contains("error")) {
        std::fprintf(stderr, "run %d: the %s did not render: %s\n", run, kTurnNames[turn], took.dump().c_str());
        return 1;
      }
      Figures& into = figures[turn];
      into.show.push_back(took["show"].get<double>());
      std::printf("run %d %-20s show %7.1f ms, steps (ms):", run, kTurnNames[turn], took["show"].get<double>());
      print_steps("rested", took["rested"], into.rested);
      print_steps("; fling", took["fling"], into.fling);
      print_steps("; jump", took["jump"], into.jump);
      std::printf("\n");
    }
  }
  const Figures& page = figures[kPage];
  const Figures& plain = figures[kPlain];
  const Figures& cards = figures[kStatic];
  std::printf("\nmedians of %d runs, %d works (steps: of %zu rested, %zu fling and %zu jump steps each):\n", runs,
              kWorks, page.rested.size(), page.fling.size(), page.jump.size());
  print_goal("route -> first card painted", median(page.show), "plain list", median(plain.show), kPlainGoalRatio);
  print_goal("2,000 px step at rest -> painted", median(page.rested), "plain list", median(plain.rested),
             kPlainGoalRatio);
  print_ratio("2,000 px step at rest -> painted", median(page.rested), "static cards", median(cards.rested));
  print_goal("fling step -> painted", median(page.fling), "static cards", median(cards.fling), kStaticGoalRatio);
  print_goal("jump -> painted", median(page.jump), "static cards", median(cards.jump), kStaticGoalRatio);
  app.kill_now();
  return 0;
}
