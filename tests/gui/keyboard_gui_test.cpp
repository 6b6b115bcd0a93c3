// The page with the keyboard alone, in the real window: keys are pressed
// through the X server (XTEST), as a keyboard presses them. 章节 is one Tab
// stop of rows that ↓ goes along and Enter opens, a few Tabs before the
// editor's text; a work opened by Enter puts the focus on its title and a tab
// on the tab's heading; a drawer or dialog opened by Enter focuses its first
// field; the window-close dialog takes the focus, keeps Tab inside, closes on
// Escape and gives the focus back; a dialog closes on Escape from a select
// whose list is closed, and only the list closes while it is open.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "axe_audit.h"
#include "gui_harness.h"
#include "keys.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

class KeyboardGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) {
    ASSERT_TRUE(started_with_window_and_page(app));
    auto found = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(found.has_value());
    window_ = *found;
  }

  static bool wait_js(AppProcess& app, const std::string& body) {
    return wait_until([&] { return app.eval(body) == true; });
  }

  // Presses `key` and lets the page act on it (two frames).
  void press(AppProcess& app, const std::string& key) {
    ASSERT_TRUE(press_key(window_, key)) << key;
    app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  }

  // The element with the focus, as a test reads it.
  static Json focused(AppProcess& app) {
    return app.eval(R"JS(
      const el = document.activeElement;
      if (!el || el === document.body) return { tag: 'body' };
      return { tag: el.tagName.toLowerCase(), id: el.id || '', chapter: el.closest('.chapter-row')?.dataset.chapterId || '',
               text: (el.textContent || '').trim().slice(0, 20),
               inEditorText: el.closest('#chapter-content') !== null,
               inCloseDialog: el.closest('#close-dialog') !== null,
               inImportDialog: el.closest('.import-novel-dialog') !== null };)JS");
  }

  XWindowInfo window_;
  TempDir temp_;
};

TEST_F(KeyboardGui, TheChapterListIsOneTabStopDownGoesToTheSecondChapterAndEnterOpensIt) {
  AppProcess app(temp_.path());
  start(app);
  const Json ids = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '夜航船' } });
    await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 起航', content: '夜里，林舟把船推离码头。' } });
    const second = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第二章 峡口', content: '天亮前，船到了峡口。' } });
    for (let i = 3; i <= 12; i++) await ipc.invoke('create_chapter', { input: { project_id: work, title: `第${i}章`, content: '' } });
    return { work, second };)JS");
  ASSERT_TRUE(ids["second"].is_number()) << ids;
  const std::string second = std::to_string(ids["second"].get<long long>());
  app.eval("location.hash = '#/works/" + std::to_string(ids["work"].get<long long>()) + "/chapters'; return true;");
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelectorAll('.chapter-row').length === 12 && "
                      "document.querySelector('.chapter-row.active') !== null && "
                      "document.querySelector('#chapter-content .cm-content') !== null;"));
  // The person starts on 新建章节: a few Tabs reach the editor's text, over
  // one stop for all twelve rows.
  app.eval("document.getElementById('new-chapter').focus(); return true;");
  int tabs = 0;
  std::set<std::string> rows_passed;
  for (; tabs < 12 && focused(app).value("inEditorText", false) != true; ++tabs) {
    press(app, "Tab");
    const Json now = focused(app);
    if (!now.value("chapter", std::string()).empty()) rows_passed.insert(now.value("chapter", std::string()));
  }
  EXPECT_TRUE(focused(app).value("inEditorText", false))
      << "12 Tabs from 新建章节 did not reach the text: " << focused(app);
  EXPECT_LE(tabs, 7) << "Tabs from 新建章节 to the editor's text";
  EXPECT_EQ(rows_passed.size(), 1u) << "the list took more than one Tab stop";

  // Back to the list; ↓ goes to the second chapter, whose row says its title.
  app.eval("document.querySelector('.chapter-row.active .chapter-row-open').focus(); return true;");
  press(app, "Down");
  EXPECT_EQ(focused(app)["chapter"], second) << focused(app);
  EXPECT_EQ(app.eval("return document.activeElement.getAttribute('aria-label');"), "第二章 峡口，10 字");
  // The focus shows: the row draws an outline.
  EXPECT_EQ(app.eval("const s = getComputedStyle(document.activeElement); return s.outlineStyle !== 'none' && "
                     "parseFloat(s.outlineWidth) >= 2;"),
            true);
  EXPECT_TRUE(save_screenshot(window_, std::filesystem::path(GUI_ARTIFACT_DIR) / "keyboard-chapter-focus.png"));
  press(app, "Return");
  EXPECT_TRUE(wait_js(app, "return document.querySelector('.chapter-row.active')?.dataset.chapterId === '" + second +
                               "' && document.querySelector('.chapter-main input')?.value === '第二章 峡口';"))
      << app.eval("return document.querySelector('.chapter-row.active')?.dataset.chapterId;");
  // → reaches the row's own buttons, which name the chapter.
  app.eval("document.querySelector('.chapter-row.active .chapter-row-open').focus(); return true;");
  press(app, "Right");
  EXPECT_EQ(app.eval("return document.activeElement.getAttribute('aria-label');"), "上移《第二章 峡口》");
}

// A work opened by Enter from its card puts the focus on the work's title; a
// tab opened by Enter on the tab's heading, and the next Tab goes into the
// tab; a drawer and a dialog opened by Enter focus their first field, and
// Escape gives the focus back.
TEST_F(KeyboardGui, AWorkATabADrawerAndADialogOpenedByEnterPutTheFocusWhereThePersonGoesOn) {
  AppProcess app(temp_.path());
  start(app);
  const Json work = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '夜航船' } });
    const first = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 起航', content: '夜里。' } });
    await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: first, replace: true,
        shots: [{ scene: '码头夜色', shot_type: '中景', image_prompt: '码头，电影感' }] });
    return work;)JS");
  ASSERT_TRUE(work.is_number()) << work;
  const std::string base = "#/works/" + std::to_string(work.get<long long>());
  // The works list read before the work was made: a new page reads it.
  app.eval("setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(wait_js(app, "return document.querySelector('.work-card') !== null;"));
  app.eval("document.querySelector('.work-card').focus(); return true;");
  press(app, "Return");
  ASSERT_TRUE(wait_js(app, "return location.hash.startsWith(" + Json(base).dump() + ");"));
  EXPECT_TRUE(wait_js(
      app, "const el = document.activeElement; return el.tagName === 'H1' && el.textContent.trim() === '夜航船';"))
      << focused(app);
  EXPECT_TRUE(save_screenshot(window_, std::filesystem::path(GUI_ARTIFACT_DIR) / "keyboard-work-opened.png"));

  app.eval("document.querySelector(\"a[data-tab='storyboard']\").focus(); return true;");
  press(app, "Return");
  ASSERT_TRUE(wait_js(app, "return location.hash === " + Json(base + "/storyboard").dump() + ";"));
  EXPECT_TRUE(wait_js(
      app, "const el = document.activeElement; return el.tagName === 'H2' && el.textContent.trim() === '分镜';"))
      << focused(app);
  // A sighted keyboard user sees where it landed: the heading is drawn, with
  // its ring.
  EXPECT_EQ(app.eval("const el = document.activeElement; const box = el.getBoundingClientRect();"
                     "const s = getComputedStyle(el); return box.width > 20 && box.height > 10 && "
                     "s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1;"),
            true)
      << focused(app);
  press(app, "Tab");
  EXPECT_EQ(app.eval("return document.activeElement.closest('.tab-nav') === null && "
                     "document.activeElement.closest('.content') !== null;"),
            true)
      << focused(app);

  // The shot editor, a drawer.
  ASSERT_TRUE(wait_js(app, "return document.querySelector(\".shot-row [data-action='edit']\") !== null;"));
  app.eval("document.querySelector(\".shot-row [data-action='edit']\").focus(); return true;");
  press(app, "Return");
  EXPECT_TRUE(wait_js(app,
                      "const el = document.activeElement; return el.closest('.el-drawer__body') !== null && "
                      "['INPUT', 'TEXTAREA'].includes(el.tagName);"))
      << focused(app);
  EXPECT_TRUE(save_screenshot(window_, std::filesystem::path(GUI_ARTIFACT_DIR) / "keyboard-drawer-focus.png"));
  press(app, "Escape");
  EXPECT_TRUE(wait_js(app, "return document.activeElement?.dataset.action === 'edit';")) << focused(app);

  // 新建商品, a dialog.
  app.eval("location.hash = '#/products'; return true;");
  ASSERT_TRUE(wait_js(app, "return document.getElementById('product-new') !== null;"));
  app.eval("document.getElementById('product-new').focus(); return true;");
  press(app, "Return");
  EXPECT_TRUE(wait_js(app, "return document.activeElement?.id === 'product-new-name';")) << focused(app);
  press(app, "Escape");
  EXPECT_TRUE(wait_js(app, "return document.activeElement?.id === 'product-new';")) << focused(app);
}

TEST_F(KeyboardGui, TheCloseDialogTakesTheFocusKeepsItAndEscapeClosesItAndGivesTheFocusBack) {
  AppProcess app(temp_.path());
  start(app);
  // The title bar's ✕, by the keyboard.
  app.eval("document.getElementById('win-close').focus(); return true;");
  press(app, "Return");
  ASSERT_TRUE(wait_js(
      app, "const el = document.getElementById('close-dialog'); return el !== null && el.offsetParent !== null;"));
  ASSERT_TRUE(wait_js(app, "return document.activeElement?.closest('#close-dialog') !== null;"))
      << "the dialog did not take the focus: " << focused(app);

  // Twelve Tabs (and a Shift+Tab) all stay in the dialog and come round to
  // each of its controls.
  std::set<std::string> reached;
  for (int tab = 0; tab < 12; ++tab) {
    press(app, tab == 6 ? "shift+Tab" : "Tab");
    const Json now = focused(app);
    EXPECT_EQ(now.value("inCloseDialog", false), true) << "Tab " << tab + 1 << " left the dialog for " << now;
    reached.insert(now.value("id", std::string()).empty() ? now.value("text", std::string())
                                                          : now.value("id", std::string()));
  }
  for (const char* control : {"close-remember", "close-cancel", "close-minimize", "close-exit"}) {
    EXPECT_TRUE(reached.contains(control)) << control << " was never reached";
  }
  EXPECT_TRUE(save_screenshot(window_, std::filesystem::path(GUI_ARTIFACT_DIR) / "keyboard-close-dialog.png"));
  const AxeReport audit = run_axe(app);
  EXPECT_TRUE(audit.ran && audit.violations.empty()) << describe(audit);

  press(app, "Escape");
  EXPECT_TRUE(wait_js(app, "return document.getElementById('close-dialog').offsetParent === null;"));
  EXPECT_TRUE(wait_js(app, "return document.activeElement?.id === 'win-close';")) << focused(app);
  EXPECT_TRUE(app.running());
}

TEST_F(KeyboardGui, EscapeInAClosedSelectClosesTheDialogAndInAnOpenOneOnlyItsList) {
  AppProcess app(temp_.path());
  start(app);
  const std::string dialog_shown =
      "const el = document.querySelector('.import-novel-dialog'); return el !== null && el.offsetParent !== null;";
  const std::string dialog_gone =
      "const el = document.querySelector('.import-novel-dialog'); return el === null || el.offsetParent === null;";
  const std::string list_open =
      "return document.querySelector('.split-rule-select [role=combobox]')?.getAttribute('aria-expanded') === 'true';";
  app.eval("document.getElementById('open-import-novel').focus(); return true;");
  press(app, "Return");
  ASSERT_TRUE(wait_js(app, dialog_shown));
  app.eval("document.querySelector('.split-rule-select [role=combobox]').focus(); return true;");
  ASSERT_EQ(focused(app)["inImportDialog"], true) << focused(app);

  // The list opens from the keyboard; the first Escape closes only the list.
  press(app, "Down");
  ASSERT_TRUE(wait_js(app, list_open));
  press(app, "Escape");
  EXPECT_TRUE(wait_js(
      app,
      "return document.querySelector('.split-rule-select [role=combobox]')?.getAttribute('aria-expanded') !== 'true';"));
  EXPECT_EQ(app.eval(dialog_shown), true);
  // The next one closes the dialog.
  press(app, "Escape");
  EXPECT_TRUE(wait_js(app, dialog_gone));
  EXPECT_EQ(focused(app)["id"], "open-import-novel") << focused(app);
}

}  // namespace
}  // namespace quarnelle::gui_test
