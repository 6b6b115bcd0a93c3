// Rendering a 2,000-chapter work's chapter list in the real window, beside
// its peer: the same 2,000 rows, read with the same command, written as one
// plain list (a <ul> of <li> with the same texts) into the same page. Each
// figure runs from the moment the page is asked to show the rows to the second
// animation frame after they are there, so both include reading the rows,
// their layout and paint. The page's figure also holds what opening the tab
// does besides (the work, the editor on the first chapter). The goal is a ratio of at
// most 1 (the page renders only the rows on screen).
//
// Usage: bench_chapter_list [runs]  (default 5)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui_harness.h"

using namespace quarnelle::gui_test;

namespace {

constexpr int kChapters = 2000;
constexpr double kGoalRatio = 1.0;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Xvfb::instance();
  TempDir folder;
  AppProcess app(folder.path());
  if (!app.start_first_instance() || !app.wait_page_ready()) {
    std::fprintf(stderr, "the program did not start\n%s", app.log().c_str());
    return 1;
  }
  const Json project = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const id = await ipc.invoke('create_project', { input: { title: '长篇' } });
    for (let i = 1; i <= )JS" + std::to_string(kChapters) +
                                R"JS(; i++) {
      await ipc.invoke('create_chapter', { input: { project_id: id, title: `第${i}章 雨夜${i}` } });
    }
    return id;)JS");
  if (!project.is_number()) {
    std::fprintf(stderr, "the work was not made: %s\n", project.dump().c_str());
    return 1;
  }
  const std::string route = "#/works/" + std::to_string(project.get<long long>()) + "/chapters";
  // The page's list: from the route change to two frames after the first row shows.
  const std::string page_list = R"JS(
    location.hash = '#/works';
    await new Promise((r) => setTimeout(r, 300));
    const start = performance.now();
    location.hash = ')JS" + route +
                                R"JS(';
    const shown = () => document.querySelector('.content') &&
        document.querySelector('.content').textContent.includes('第1章 雨夜1');
    while (!shown()) {
      await new Promise((r) => requestAnimationFrame(r));
      if (performance.now() - start > 60000) return -1;
    }
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - start;)JS";
  // The peer: the same rows as one plain list written into the same page.
  const std::string plain_list = R"JS(
    await new Promise((r) => setTimeout(r, 300));
    const start = performance.now();
    const rows = await window.__QUARNELLE_IPC__.invoke('list_chapters', { projectId: )JS" +
                                 std::to_string(project.get<long long>()) + R"JS( });
    const list = document.createElement('ul');
    for (const row of rows) {
      const item = document.createElement('li');
      item.textContent = `${row.title} · ${row.word_count} 字`;
      list.append(item);
    }
    // Beside the page's own content, which Vue keeps.
    document.querySelector('.content').append(list);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const took = performance.now() - start;
    list.remove();
    return took;)JS";
  std::vector<double> page, plain;
  for (int run = 1; run <= runs; ++run) {
    // Alternating which goes first spreads drifts of a loaded machine evenly.
    for (int turn = 0; turn < 2; ++turn) {
      const bool page_turn = (run + turn) % 2 == 0;
      const Json took = app.eval(page_turn ? page_list : plain_list);
      if (!took.is_number() || took.get<double>() < 0) {
        std::fprintf(stderr, "run %d: the %s did not render: %s\n", run, page_turn ? "chapter list" : "plain list",
                     took.dump().c_str());
        return 1;
      }
      (page_turn ? page : plain).push_back(took.get<double>());
      std::printf("run %d %-22s %7.1f ms\n", run, page_turn ? "chapter list (page)" : "plain list (peer)",
                  took.get<double>());
    }
    if (!page.empty() && page.size() == plain.size()) {
      // The page is left on another route for the plain list's next turn.
      app.eval("location.hash = '#/works'; await new Promise((r) => setTimeout(r, 200)); return true;");
    }
  }
  const double ratio = median(page) / median(plain);
  std::printf(
      "\nmedians of %d runs, %d chapters: chapter list %.1f ms, plain list %.1f ms, ratio %.3f (goal <= %.2f: %s)\n",
      runs, kChapters, median(page), median(plain), ratio, kGoalRatio, ratio <= kGoalRatio ? "met" : "NOT met");
  app.kill_now();
  return 0;
}
