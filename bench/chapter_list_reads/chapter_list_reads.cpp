// What the chapters page reads over the bridge on a 2,000-chapter work whose
// chapters hold 2,850 characters each (5.7 M in all): opening 章节, then
// creating a chapter, deleting it, and moving the first chapter down, each
// done as a person does it (the buttons and the confirmation box). For each
// step it prints the bridge calls the page made and what they brought back
// (characters and UTF-8 bytes of the answers), beside the figures of the page
// before it updated its list from the commands' answers, measured with this
// bench on this machine (the goal: reading the book once, on opening).
//
// The calls are counted in the page, at the message handler the bridge posts
// every call to (the bridge object itself is frozen).
//
// Usage: bench_chapter_list_reads
// Uses port 47620: it waits while another instance holds it.

#include <cstdio>
#include <string>
#include <vector>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr int kChapters = 2000;
constexpr int kChapterChars = 2850;

struct Before {
  const char* step;
  int calls;
  double megabytes;
};
// The page that read list_chapters again after each step (this bench on
// this machine, the same work).
constexpr Before kBefore[] = {
    {"open 章节", 3, 17.47},
    {"create a chapter", 3, 17.46},
    {"delete it", 3, 17.47},
    {"move the first chapter down", 5, 17.48},
};

// Counts every call the page posts and the answers' sizes; `__benchQuiet()`
// resolves once no call has been under way for a second.
constexpr const char* kCounter = R"JS(
  if (!window.__benchCalls) {
    const proto = Object.getPrototypeOf(window.webkit.messageHandlers.ipc);
    const post = proto.postMessage;
    const encoder = new TextEncoder();
    window.__benchCalls = { calls: [], chars: 0, bytes: 0, pending: 0, last: performance.now() };
    proto.postMessage = function (message) {
      const c = window.__benchCalls;
      c.calls.push(message && message.cmd);
      c.pending++;
      c.last = performance.now();
      return post.call(this, message).then((text) => {
        c.pending--;
        c.last = performance.now();
        c.chars += text.length;
        c.bytes += encoder.encode(text).length;
        return text;
      }, (error) => { c.pending--; c.last = performance.now(); throw error; });
    };
    window.__benchQuiet = async () => {
      const c = window.__benchCalls;
      while (c.pending > 0 || performance.now() - c.last < 1000) await new Promise((r) => setTimeout(r, 100));
    };
  }
  Object.assign(window.__benchCalls, { calls: [], chars: 0, bytes: 0 });
  return true;)JS";

}  // namespace

int main() {
  ProgramWindow window;
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  const auto work = make_work(app, R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const sentences = ['夜色渐深，街灯一盏一盏亮了起来。', '她把伞收好，推门走进那家开了二十年的面馆。',
      '老板抬头看了她一眼，什么也没说，转身去下面。', '窗外的雨越下越大，玻璃上的水痕连成了一片。'];
    let body = '';
    for (let i = 0; body.length < )JS" +
                                       std::to_string(kChapterChars) +
                                       R"JS(; i++) body += sentences[i % sentences.length] + (i % 6 === 5 ? '\n' : '');
    body = body.slice(0, )JS" + std::to_string(kChapterChars) +
                                       R"JS();
    const id = await ipc.invoke('create_project', { input: { title: '长篇' } });
    for (let i = 1; i <= )JS" + std::to_string(kChapters) +
                                       R"JS(; i++) {
      await ipc.invoke('create_chapter', { input: { project_id: id, title: `第${i}章`, content: body } });
    }
    return id;)JS");
  if (!work) return 1;
  const std::string route = "#/works/" + std::to_string(*work) + "/chapters";

  struct Step {
    const char* name;
    std::string act;   // starts the step
    std::string done;  // true once the page shows its outcome
  };
  const std::vector<Step> steps = {
      {"open 章节", "location.hash = " + Json(route).dump() + ";",
       "return document.querySelectorAll('.chapter-row').length > 0 && "
       "document.querySelector('#chapter-content') !== null;"},
      {"create a chapter",
       "const input = document.querySelector('#new-chapter-title');"
       "input.value = '新的一章'; input.dispatchEvent(new Event('input', { bubbles: true }));"
       "document.querySelector('#new-chapter').click();",
       "return document.querySelector('.chapter-count')?.textContent.includes('共 2001 章') && "
       "document.querySelector('#chapter-title')?.value === '新的一章';"},
      {"delete it",
       // The new chapter is last: the list scrolls to it first.
       "const list = document.querySelector('#chapter-list'); list.scrollTop = list.scrollHeight;"
       "await new Promise((r) => { const t = () => document.querySelector('.chapter-row.active') ? r() : setTimeout(t, 50); t(); });"
       "document.querySelector('.chapter-row.active [data-action=\"delete\"]').click();"
       "await new Promise((r) => { const t = () => document.querySelector('.qn-confirm') ? r() : setTimeout(t, 50); t(); });"
       "document.querySelector('.qn-confirm .el-button--danger').click();",
       "return document.querySelector('.chapter-count')?.textContent.includes('共 2000 章') && "
       "document.querySelector('.chapter-editor') !== null;"},
      {"move the first chapter down",
       "document.querySelector('#chapter-list').scrollTop = 0;"
       "await new Promise((r) => { const t = () => document.querySelector('.chapter-row .chapter-row-title')?.textContent === '第1章' ? r() : setTimeout(t, 50); t(); });"
       "document.querySelector('.chapter-row [data-action=\"down\"]').click();",
       "return document.querySelector('.chapter-row .chapter-row-title')?.textContent === '第2章' && "
       "document.querySelector('.chapter-row [data-action=\"down\"]')?.disabled === false;"},
  };

  app.eval("location.hash = '#/works'; return true;");
  if (!wait_js(app, "return document.body.dataset.worksLoaded === 'true';")) return 1;
  // The frame checks for updates 5 s after it loads: that call is not the page's.
  app.eval("while (performance.now() < 7000) await new Promise((r) => setTimeout(r, 100)); return true;");
  std::printf("%d chapters of %d characters (%.1f M characters in all)\n\n", kChapters, kChapterChars,
              kChapters * kChapterChars / 1e6);
  std::printf("%-30s %22s   %22s\n", "", "now", "before");
  std::printf("%-30s %8s %13s   %8s %13s\n", "step", "calls", "MB received", "calls", "MB received");
  int total_calls = 0, later_lists = 0;
  double total_mb = 0, later_mb = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    app.eval(kCounter);
    app.eval(step.act + " return true;");
    if (!wait_js(app, step.done)) {
      std::fprintf(stderr, "%s: the page did not show its outcome\n", step.name);
      return 1;
    }
    const Json seen = app.eval("await window.__benchQuiet(); return window.__benchCalls;");
    const int calls = static_cast<int>(seen["calls"].size());
    const double mb = seen["bytes"].get<double>() / 1e6;
    total_calls += calls;
    total_mb += mb;
    if (i > 0) later_mb += mb;
    std::string names;
    for (const auto& c : seen["calls"]) {
      names += (names.empty() ? "" : " ") + c.get<std::string>();
      if (i > 0 && c == "list_chapters") ++later_lists;
    }
    std::printf("%-30s %8d %13.2f   %8d %13.2f\n    %s\n", step.name, calls, mb, kBefore[i].calls, kBefore[i].megabytes,
                names.c_str());
  }
  int before_calls = 0;
  double before_mb = 0;
  for (const auto& b : kBefore) before_calls += b.calls, before_mb += b.megabytes;
  std::printf("%-30s %8d %13.2f   %8d %13.2f\n", "all four", total_calls, total_mb, before_calls, before_mb);
  std::printf("after opening: %.2f MB received (before: %.2f MB); list_chapters after opening: %d (goal 0: %s)\n",
              later_mb, before_mb - kBefore[0].megabytes, later_lists, verdict(later_lists == 0));
  app.kill_now();
  return 0;
}
