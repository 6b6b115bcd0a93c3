// Showing the custom lexicon's terms in the real window (商品库 › 合规词库 ›
// 查看词表) with 3,000 terms, beside its peer: the same table with 300 terms,
// measured in the same run. Each figure runs from the click on 查看词表 to the
// second animation frame after the first term is there, so it holds reading
// the list, rendering the table, its layout and paint. The goal is a ratio of
// at most 2 (the table renders only the rows on screen, so its cost does not
// follow the number of terms).
//
// Usage: bench_lexicon_table [runs]  (default 5)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr int kSmall = 300;
constexpr int kLarge = 3000;
constexpr double kGoalRatio = 2.0;

// Replaces the custom lexicon with `count` terms, each with a category, a
// note and a severity, as a pasted table with its column names.
std::string import_terms(int count) {
  return R"JS(
    const lines = ['词,分类,备注,严重度'];
    const severities = ['high', 'medium', 'hint'];
    for (let i = 1; i <= )JS" +
         std::to_string(count) + R"JS(; i++) {
      lines.push(`自定词条${String(i).padStart(4, '0')},功效宣称,第 ${i} 条的备注,${severities[i % 3]}`);
    }
    const result = await window.__QUARNELLE_IPC__.invoke('import_custom_lexicon',
        { request: { text: lines.join('\n'), mode: 'replace', source: '基准' } });
    return result.total_custom;)JS";
}

// From the click on 查看词表 to two frames after the first term shows, on a
// freshly opened 合规词库 tab that says it holds `count` terms.
std::string show_terms(int count) {
  return R"JS(
    location.hash = '#/works';
    await new Promise((r) => setTimeout(r, 200));
    location.hash = '#/products';
    const until = async (test) => {
      const begun = performance.now();
      while (!test()) {
        await new Promise((r) => requestAnimationFrame(r));
        if (performance.now() - begun > 60000) return false;
      }
      return true;
    };
    if (!(await until(() => document.querySelector('[data-tab="lexicon"]')))) return -1;
    document.querySelector('[data-tab="lexicon"]').click();
    const summary = () => document.querySelector('#lexicon-summary');
    if (!(await until(() => summary() && summary().textContent.includes('自定义词 )JS" +
         std::to_string(count) + R"JS( 个')))) return -2;
    await new Promise((r) => setTimeout(r, 300));
    const button = [...summary().querySelectorAll('button')].find((b) => b.textContent.includes('查看词表'));
    if (!button) return -3;
    const start = performance.now();
    button.click();
    const shown = () => document.querySelector('#lexicon-panel').textContent.includes('自定词条0001');
    if (!(await until(shown))) return -4;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - start;)JS";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = count_argument(argc, argv, 5);
  ProgramWindow window;
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  std::vector<double> small, large;
  for (int run = 1; run <= runs; ++run) {
    // Alternating which goes first spreads drifts of a loaded machine evenly.
    for (int turn = 0; turn < 2; ++turn) {
      const bool large_turn = (run + turn) % 2 == 0;
      const int count = large_turn ? kLarge : kSmall;
      const Json stored = app.eval(import_terms(count));
      if (stored != count) {
        std::fprintf(stderr, "run %d: the lexicon was not stored: %s\n", run, stored.dump().c_str());
        return 1;
      }
      const Json took = app.eval(show_terms(count));
      if (!took.is_number() || took.get<double>() < 0) {
        std::fprintf(stderr, "run %d: the %d terms did not show: %s\n", run, count, took.dump().c_str());
        return 1;
      }
      (large_turn ? large : small).push_back(took.get<double>());
      std::printf("run %d %5d terms %8.1f ms\n", run, count, took.get<double>());
    }
  }
  const double ratio = median(large) / median(small);
  std::printf("\nmedians of %d runs: %d terms %.1f ms, %d terms (peer) %.1f ms, ratio %.2f (goal <= %.1f: %s)\n", runs,
              kLarge, median(large), kSmall, median(small), ratio, kGoalRatio, verdict(ratio <= kGoalRatio));
  app.kill_now();
  return 0;
}
