// The page with the keyboard alone, in the real window: keys are pressed
// through the X server (XTEST), as a keyboard presses them. 章节 opens another
// chapter by Tab and Enter; the window-close dialog takes the focus, keeps Tab
// inside, closes on Escape and gives the focus back; a dialog closes on Escape
// from a select whose list is closed, and only the list closes while it is
// open.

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
      return { tag: el.tagName.toLowerCase(), id: el.id || '', chapter: el.dataset.chapterId || '',
               text: (el.textContent || '').trim().slice(0, 20),
               inCloseDialog: el.closest('#close-dialog') !== null,
               inImportDialog: el.closest('.import-novel-dialog') !== null };)JS");
  }

  XWindowInfo window_;
  TempDir temp_;
};

TEST_F(KeyboardGui, FromTheChaptersTabTabReachesTheSecondChapterAndEnterOpensIt) {
  AppProcess app(temp_.path());
  start(app);
  const Json ids = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '夜航船' } });
    await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 起航', content: '夜里，林舟把船推离码头。' } });
    const second = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第二章 峡口', content: '天亮前，船到了峡口。' } });
    return { work, second };)JS");
  ASSERT_TRUE(ids["second"].is_number()) << ids;
  const std::string second = std::to_string(ids["second"].get<long long>());
  app.eval("location.hash = '#/works/" + std::to_string(ids["work"].get<long long>()) + "/chapters'; return true;");
  ASSERT_TRUE(wait_js(app,
                      "return document.querySelectorAll('.chapter-row').length === 2 && "
                      "document.querySelector('.chapter-row.active') !== null;"));
  // The person starts on the tab they opened.
  app.eval("document.querySelector(\"a[data-tab='chapters']\").focus(); return true;");

  bool reached = false;
  for (int tab = 0; tab < 40 && !reached; ++tab) {
    press(app, "Tab");
    reached = focused(app)["chapter"] == second;
  }
  ASSERT_TRUE(reached) << "40 Tabs from the 章节 tab did not reach the second chapter; the focus is on "
                       << focused(app);
  // The focus shows: the row draws an outline.
  EXPECT_EQ(app.eval("const s = getComputedStyle(document.activeElement); return s.outlineStyle !== 'none' && "
                     "parseFloat(s.outlineWidth) >= 2;"),
            true);
  EXPECT_TRUE(save_screenshot(window_, std::filesystem::path(GUI_ARTIFACT_DIR) / "keyboard-chapter-focus.png"));
  press(app, "Return");
  EXPECT_TRUE(wait_js(app, "return document.querySelector('.chapter-row.active')?.dataset.chapterId === '" + second +
                               "' && document.querySelector('.chapter-main input')?.value === '第二章 峡口';"))
      << app.eval("return document.querySelector('.chapter-row.active')?.dataset.chapterId;");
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
