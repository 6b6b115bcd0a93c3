// Typing in the chapter editor in the real window: the time from a key to
// after the next frame, for keys inserted in the middle of a 200,000-character
// chapter, beside the same editor on a 2,000-character chapter (the peer: the
// goal is a ratio of at most 2, a cost per key that does not grow with the
// text), and, for the record, the same 200,000 characters in a plain
// <textarea> put into the same page.
//
// A key is the browser's own text insertion at the caret
// (execCommand("insertText"), which runs the editing, input events, the page's
// handlers, layout and paint as a typed key does); it is timed to the second
// animation frame after it, when the first frame showing it has been drawn.
// Keys come 40 ms apart, as in quick typing; a few first keys of each turn are
// not counted. Each round types in all three; the figures are medians over
// all rounds.
//
// Usage: bench_chapter_typing [rounds]  (default 3)
// Uses port 47620: it waits while another instance holds it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "window_bench.h"

using namespace quarnelle::gui_test;
using namespace quarnelle::window_bench;

namespace {

constexpr int kLongChars = 200000;
constexpr int kShortChars = 2000;
constexpr int kKeys = 40;
constexpr int kWarmKeys = 5;
constexpr double kGoalRatio = 2.0;

// Chinese prose of `chars` characters in paragraphs of 120–260 characters,
// the same on every run.
std::string prose_js(int chars) {
  return R"JS((() => {
    const sentences = ['夜色渐深，街灯一盏一盏亮了起来。', '她把伞收好，推门走进那家开了二十年的面馆。',
      '老板抬头看了她一眼，什么也没说，转身去下面。', '窗外的雨越下越大，玻璃上的水痕连成了一片。',
      '他记得那年夏天，也是这样一场雨，把整条街都淹了。', '“你还是老样子。”她轻声说。',
      '没有人回答，只有锅里的水在咕嘟咕嘟地响。', '远处传来几声汽笛，像是有船要出港。'];
    let seed = 7, text = '', paragraph = 0;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
    while (text.length < )JS" +
         std::to_string(chars) + R"JS() {
      const target = 120 + (next() % 140);
      let p = '';
      while (p.length < target) p += sentences[next() % sentences.length];
      text += (paragraph++ ? '\n' : '') + p;
    }
    return text.slice(0, )JS" +
         std::to_string(chars) + R"JS();
  })())JS";
}

// Types kWarmKeys + kKeys characters in the middle of the text of the element
// `selector` answers (a textarea, or the editor, which answers the same way to
// scripts); answers the timed keys' milliseconds, or an error text.
std::string typing_js(const std::string& selector) {
  return R"JS(
    const el = document.querySelector()JS" +
         Json(selector).dump() + R"JS();
    if (!el) return 'no editor';
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    el.focus();
    const before = el.value.length;
    const middle = Math.floor(before / 2);
    el.setSelectionRange(middle, middle);
    await frames();
    await sleep(300);
    const times = [];
    for (let i = 0; i < )JS" +
         std::to_string(kWarmKeys + kKeys) + R"JS(; i++) {
      const start = performance.now();
      document.execCommand('insertText', false, '字');
      await frames();
      const took = performance.now() - start;
      if (i >= )JS" +
         std::to_string(kWarmKeys) + R"JS() times.push(took);
      await sleep(40);
    }
    const typed = el.value.length - before;
    if (typed !== )JS" +
         std::to_string(kWarmKeys + kKeys) + R"JS() return `typed ${typed} characters`;
    if (el.value.slice(middle, middle + typed) !== '字'.repeat(typed)) return 'the keys did not land mid-text';
    return times;)JS";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = count_argument(argc, argv, 3);
  ProgramWindow window;
  if (!window.start()) return 1;
  AppProcess& app = window.app();
  const auto made = seed(
      app,
      R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '长篇' } });
    const long = await ipc.invoke('create_chapter', { input: { project_id: work, title: '长章', content: )JS" +
          prose_js(kLongChars) + R"JS( } });
    const short = await ipc.invoke('create_chapter', { input: { project_id: work, title: '短章', content: )JS" +
          prose_js(kShortChars) + R"JS( } });
    return { work, long, short };)JS",
      [](const Json& ids) { return ids.is_object() && ids.contains("work"); }, "the work was not made");
  if (!made) return 1;
  const Json& ids = *made;
  const std::string route = "#/works/" + std::to_string(ids["work"].get<long long>()) + "/chapters";
  app.eval("location.hash = " + Json(route).dump() + "; return true;");
  if (!wait_js(app, "return document.querySelector('.chapter-row') !== null;")) {
    std::fprintf(stderr, "the chapters page did not show\n");
    return 1;
  }

  // Opens a chapter by its row and waits until the editor shows its text.
  auto open_chapter = [&](long long id, int min_chars) {
    app.eval("document.querySelector(\".chapter-row[data-chapter-id='" + std::to_string(id) +
             "']\")?.click(); return true;");
    return wait_js(app, "const e = document.querySelector('.chapter-editor'); return e?.dataset.chapterId === '" +
                            std::to_string(id) + "' && document.querySelector('#chapter-content')?.value.length >= " +
                            std::to_string(min_chars) + ";");
  };
  auto saved = [&] {
    return wait_js(app, "return document.querySelector('.chapter-editor')?.dataset.saveState === 'saved';");
  };
  auto type_in = [&](const std::string& selector, std::vector<double>& into, const char* what) {
    const Json times = app.eval(typing_js(selector));
    if (!times.is_array()) {
      std::fprintf(stderr, "%s: %s\n", what, times.dump().c_str());
      return false;
    }
    std::vector<double> mine;
    for (const auto& t : times) mine.push_back(t.get<double>());
    std::printf("  %-44s median %7.1f ms  (min %.1f, max %.1f)\n", what, median(mine),
                *std::min_element(mine.begin(), mine.end()), *std::max_element(mine.begin(), mine.end()));
    into.insert(into.end(), mine.begin(), mine.end());
    return true;
  };

  // The peer for the record: the long text in a plain textarea laid over the page.
  const std::string plain_setup = R"JS(
    const text = )JS" + prose_js(kLongChars) +
                                  R"JS(;
    const area = document.createElement('textarea');
    area.id = 'bench-plain-textarea';
    Object.assign(area.style, { position: 'fixed', left: '320px', top: '120px', width: '900px', height: '480px',
      zIndex: '5000', fontSize: '15px', lineHeight: '1.8', padding: '12px 14px', boxSizing: 'border-box' });
    area.spellcheck = false;
    area.value = text;
    document.body.append(area);
    return true;)JS";

  std::vector<double> long_keys, short_keys, plain_keys;
  for (int round = 1; round <= rounds; ++round) {
    std::printf("round %d\n", round);
    if (!open_chapter(ids["long"], kLongChars) ||
        !type_in("#chapter-content", long_keys, "editor, 200,000-character chapter") || !saved()) {
      std::fprintf(stderr, "typing in the long chapter failed\n");
      return 1;
    }
    if (!open_chapter(ids["short"], kShortChars) ||
        !type_in("#chapter-content", short_keys, "editor, 2,000-character chapter") || !saved()) {
      std::fprintf(stderr, "typing in the short chapter failed\n");
      return 1;
    }
    app.eval(plain_setup);
    const bool plain_ok = type_in("#bench-plain-textarea", plain_keys, "plain textarea, 200,000 characters");
    app.eval("document.querySelector('#bench-plain-textarea')?.remove(); return true;");
    if (!plain_ok) return 1;
  }

  const double long_ms = median(long_keys), short_ms = median(short_keys), plain_ms = median(plain_keys);
  const double ratio = long_ms / short_ms;
  std::printf("\nkey → after the next frame, median of %zu keys each (%d rounds of %d):\n", long_keys.size(), rounds,
              kKeys);
  std::printf("  editor, 200,000 characters   %7.1f ms\n", long_ms);
  std::printf("  editor, 2,000 characters     %7.1f ms  (peer)\n", short_ms);
  std::printf("  plain textarea, 200,000      %7.1f ms  (for the record: %.2f× the editor on 200,000)\n", plain_ms,
              plain_ms / long_ms);
  std::printf("ratio 200,000 / 2,000: %.2f (goal <= %.1f: %s)\n", ratio, kGoalRatio, verdict(ratio <= kGoalRatio));
  app.kill_now();
  return 0;
}
