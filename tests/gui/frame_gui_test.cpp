// The page's frame in the real window: every place, work tab and settings tab
// opens by a person's click, in light and in dark, with no blocked script or
// style and no critical or serious accessibility fault (axe-core, WCAG 2 A and
// AA), and leaves a screenshot of itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "axe_audit.h"
#include "gui_harness.h"
#include "keys.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

class FrameGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  // Clicks the link `selector` and waits until the page's route is `route` and
  // its content has settled (lazy chunk loaded, two frames painted).
  static bool click_to(AppProcess& app, const std::string& selector, const std::string& route) {
    const Json clicked = app.eval("const link = document.querySelector(" + Json(selector).dump() +
                                  "); if (!link) return false; link.click(); return true;");
    if (clicked != true) return false;
    return wait_until([&] {
      return app.eval(
                 "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                 "return location.hash === " +
                 Json("#" + route).dump() + " && document.querySelector('.content') !== null;") == true;
    });
  }

  void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 150)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  // A work with something in every list, so tables, rows, cards and pictures
  // are drawn (and audited): two chapters, a character, a world entry, a
  // timeline event, two shots (the first with two pictures), a product with a
  // selling point and a material. Answers the work's id, or the failure.
  Json make_work_with_content(AppProcess& app) {
    const auto picture = temp_.path() / "picture.png";
    if (!write_gradient_png(picture, 160, 90)) return "cannot write a picture";
    return app.eval("const PICTURE = " + Json(picture.string()).dump() + "; try {" + R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const work = await ipc.invoke('create_project', { input: { title: '夜航船', summary: '一条夜里过峡的船。' } });
      const first = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 起航',
          content: '夜里，林舟把船推离码头。江风很冷。' } });
      await ipc.invoke('create_chapter', { input: { project_id: work, title: '第二章 峡口', content: '天亮前，船到了峡口。' } });
      await ipc.invoke('create_character', { input: { project_id: work, name: '林舟', role: '主角', one_liner: '撑船的少年' } });
      await ipc.invoke('create_worldbuilding', { input: { project_id: work, category: '地点', term: '峡口', description: '两山夹江' } });
      await ipc.invoke('create_timeline', { input: { project_id: work, time_label: '第一夜', event: '离港' } });
      const draft = (scene, extra) => Object.assign({ scene, shot_type: '中景', image_prompt: scene + '，电影感' }, extra);
      const shots = await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: first, replace: true,
          shots: [draft('码头夜色', { action: '船离开码头', narration: '夜色压着江面。' }),
                  draft('船头', { characters: ['林舟'], speaker: '林舟', dialogue: '走吧，天亮前要过峡口。' })] });
      await ipc.invoke('import_shot_image', { shotId: shots[0].id, srcPath: PICTURE });
      await ipc.invoke('import_shot_image', { shotId: shots[0].id, srcPath: PICTURE });
      const product = await ipc.invoke('create_product', { input: { name: '防水手电', brand: '夜行', category: '户外' } });
      await ipc.invoke('add_product_point', { productId: product, input: { text: '泡水一小时照常亮' } });
      await ipc.invoke('material_add', { srcPath: PICTURE });
      return work;
    } catch (e) { return JSON.stringify(e); })JS");
  }

  // Reloads the page in `theme` ("light" or "dark") on the works list.
  static bool show_theme(AppProcess& app, const std::string& theme) {
    // A page loaded anew has lost the marker set on the old one.
    app.eval(
        "localStorage.setItem('quarnelle.theme', '" + theme +
        "'); window.__oldPage = true; location.hash = '#/works'; setTimeout(() => location.reload(), 0); return true;");
    return wait_until([&] {
      return app.eval(
                 "return window.__oldPage === undefined && document.body.dataset.worksLoaded === 'true' && "
                 "document.documentElement.dataset.theme === '" +
                 theme + "';") == true;
    });
  }

  TempDir temp_;
};

TEST_F(FrameGui, EveryPlaceAndTabOpensByAClickInLightAndDarkUnderThePolicy) {
  AppProcess app(temp_.path());
  start(app);
  // Violations of the page's Content-Security-Policy are collected from here on.
  app.eval(R"JS(
    window.__violations = [];
    document.addEventListener('securitypolicyviolation',
        (event) => window.__violations.push(event.violatedDirective + ' ' + event.blockedURI));
    return true;)JS");
  const Json id = make_work_with_content(app);
  ASSERT_TRUE(id.is_number()) << id;
  const std::string work = "/works/" + std::to_string(id.get<long long>());

  struct Stop {
    std::string selector, route, shot;
  };
  const std::vector<Stop> stops = {
      {"#nav-products", "/products", "products"},
      {"#nav-materials", "/materials", "materials"},
      {"#nav-settings", "/settings/chat", "settings-chat"},
      {"a[data-tab='image']", "/settings/image", "settings-image"},
      {"a[data-tab='video']", "/settings/video", "settings-video"},
      {"a[data-tab='tts']", "/settings/tts", "settings-tts"},
      {"a[data-tab='usage']", "/settings/usage", "settings-usage"},
      {"a[data-tab='jianying']", "/settings/jianying", "settings-jianying"},
      {"a[data-tab='ffmpeg']", "/settings/ffmpeg", "settings-ffmpeg"},
      {"a[data-tab='clients']", "/settings/clients", "settings-clients"},
      {"a[data-tab='updates']", "/settings/updates", "settings-updates"},
      {"a[data-tab='prefs']", "/settings/prefs", "settings-prefs"},
      {"#nav-works", "/works", "works"},
      {".work-card", work + "/overview", "work-overview"},
      {"a[data-tab='chapters']", work + "/chapters", "work-chapters"},
      {"a[data-tab='bible']", work + "/bible", "work-bible"},
      {"a[data-tab='storyboard']", work + "/storyboard", "work-storyboard"},
      {"a[data-tab='media']", work + "/media", "work-media"},
      {"a[data-tab='film']", work + "/film", "work-film"},
      {"a[data-tab='export']", work + "/export", "work-export"},
      {"a[data-tab='compliance']", work + "/compliance", "work-compliance"},
  };
  for (const char* theme : {"light", "dark"}) {
    ASSERT_TRUE(show_theme(app, theme)) << theme;
    app.eval(R"JS(
      window.__violations = window.__violations || [];
      document.addEventListener('securitypolicyviolation',
          (event) => window.__violations.push(event.violatedDirective + ' ' + event.blockedURI));
      return true;)JS");
    // Accessibility faults by rule over all places (elements, places), for
    // the summary.
    std::map<std::string, std::pair<std::size_t, std::size_t>> faults_by_rule;
    for (const auto& stop : stops) {
      ASSERT_TRUE(click_to(app, stop.selector, stop.route))
          << theme << ": " << stop.selector << " did not open " << stop.route;
      screenshot(app, stop.shot + "-" + theme);
      const AxeReport audit = run_axe(app);
      ASSERT_TRUE(audit.ran) << describe(audit);
      for (const auto& violation : audit.violations) {
        faults_by_rule[violation.rule].first += violation.count;
        faults_by_rule[violation.rule].second += 1;
      }
      EXPECT_TRUE(audit.violations.empty()) << theme << " " << stop.route << ":\n" << describe(audit);
    }
    if (!faults_by_rule.empty()) {
      std::string summary;
      for (const auto& [rule, count] : faults_by_rule) {
        summary += " " + rule + "=" + std::to_string(count.first) + "/" + std::to_string(count.second);
      }
      ADD_FAILURE() << theme << ": failing elements/places by rule:" << summary;
    }
    EXPECT_EQ(app.eval("return window.__violations;"), Json::array()) << theme;
    // The dark theme reaches Element Plus's own variables too.
    EXPECT_EQ(app.eval("return document.documentElement.classList.contains('dark');"), std::string(theme) == "dark");
  }
}

// The dialogs and drawers of every place, opened from their buttons: each takes
// the focus on its first control, has no critical or serious accessibility fault (every control
// named, every text readable) in light and dark, closes on Escape and gives
// the focus back to what opened it.
TEST_F(FrameGui, EveryDialogTakesTheFocusPassesTheAuditAndClosesOnEscapeInLightAndDark) {
  AppProcess app(temp_.path());
  start(app);
  const Json id = make_work_with_content(app);
  ASSERT_TRUE(id.is_number()) << id;
  const std::string work = "#/works/" + std::to_string(id.get<long long>());
  auto window = find_x_window("Quarnelle", app.pid());
  ASSERT_TRUE(window.has_value());

  struct Opener {
    std::string place, selector, shot;
  };
  const std::vector<Opener> openers = {
      {"#/works", "#open-new-work", "new-work"},
      {"#/works", "#open-import-novel", "import-novel"},
      {"#/works", "#open-batch-import", "batch-import"},
      {"#/works", "#open-bin", "recycle-bin"},
      {work + "/overview", "#overview-export-novel", "export-novel"},
      {work + "/chapters", "#open-outline", "outline"},
      {work + "/bible", "#new-character", "new-character"},
      {work + "/storyboard", "#storyboard-ai", "ai-storyboard"},
      {work + "/storyboard", "#storyboard-import", "import-storyboard"},
      {work + "/storyboard", ".shot-row [data-action='edit']", "shot-editor"},
      {work + "/storyboard", ".shot-row [data-action='pictures']", "shot-pictures"},
      {work + "/media", "[data-action='video']", "shot-video"},
      {work + "/film", "#variant-new", "new-variant"},
      {work + "/compliance", "#compliance-help", "compliance-help"},
      {"#/materials", ".material-card", "material"},
      {"#/products", "#product-new", "new-product"},
      {"#/settings/chat", "#provider-add-manual", "provider-manual"},
      {"#/settings/chat", "#provider-add-preset", "provider-preset"},
      {"#/settings/chat", "#provider-import", "provider-import"},
  };
  const std::string shown_dialog =
      "const open = Array.from(document.querySelectorAll('[role=dialog]')).filter((d) => d.getClientRects().length > 0);";
  for (const char* theme : {"light", "dark"}) {
    ASSERT_TRUE(show_theme(app, theme)) << theme;
    for (const auto& opener : openers) {
      SCOPED_TRACE(std::string(theme) + " " + opener.place + " " + opener.selector);
      app.eval("location.hash = " + Json(opener.place).dump() + "; return true;");
      const std::string find = "const el = document.querySelector(" + Json(opener.selector).dump() + ");";
      ASSERT_TRUE(wait_until([&] {
        return app.eval(
                   find +
                   "if (!el || el.disabled || el.offsetParent === null) return false; el.focus(); el.click(); return true;") ==
               true;
      })) << "no "
          << opener.selector;
      ASSERT_TRUE(wait_until([&] {
        return app.eval(shown_dialog + "return open.length === 1 && open[0].contains(document.activeElement);") == true;
      })) << "no dialog took the focus";
      // On a control of it, not on the box or Element Plus's invisible span.
      EXPECT_TRUE(wait_until([&] {
        return app.eval(
                   "const el = document.activeElement; return el.tabIndex >= 0 && "
                   "!el.matches('.el-dialog, .el-drawer, .el-drawer__sr-focus, [role=dialog]');") == true;
      })) << app.eval("const el = document.activeElement; return el.outerHTML.slice(0, 160);");
      // Its opening animation ends before colours are measured.
      app.eval("await new Promise((r) => setTimeout(r, 500)); return true;");
      screenshot(app, "dialog-" + opener.shot + "-" + theme);
      const AxeReport audit = run_axe(app);
      EXPECT_TRUE(audit.ran && audit.violations.empty()) << describe(audit);
      ASSERT_TRUE(press_key(*window, "Escape"));
      EXPECT_TRUE(wait_until([&] { return app.eval(shown_dialog + "return open.length === 0;") == true; }))
          << "Escape did not close it";
      EXPECT_TRUE(wait_until([&] { return app.eval(find + "return document.activeElement === el;") == true; }))
          << "the focus did not come back";
    }
  }
}

TEST_F(FrameGui, AWorkShowsTheTabsItsContentTypeOffersAndAFreeWorkOpensOnItsStoryboard) {
  AppProcess app(temp_.path());
  start(app);
  const Json ids = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const course = await ipc.invoke('create_project', { input: { title: '函数入门', content_type: 'course' } });
    const free = await ipc.invoke('create_free_project', { title: '随手拍' }).catch((e) => e);
    return { course, free };)JS");
  ASSERT_TRUE(ids["course"].is_number()) << ids;
  const std::string course = std::to_string(ids["course"].get<long long>());
  app.eval("location.hash = '#/works/" + course + "'; return true;");
  ASSERT_TRUE(
      wait_until([&] { return app.eval("return document.querySelectorAll('a.work-tab').length > 0;") == true; }));
  EXPECT_EQ(app.eval("return Array.from(document.querySelectorAll('a.work-tab')).map((a) => a.textContent.trim());"),
            (Json{"概览", "章节", "分镜", "视频与配音", "成片", "导出", "合规体检"}));
  if (ids["free"].is_number()) {
    const std::string free = std::to_string(ids["free"].get<long long>());
    app.eval("location.hash = '#/works/" + free + "'; return true;");
    EXPECT_TRUE(wait_until([&] { return app.eval("return location.hash;") == "#/works/" + free + "/storyboard"; }))
        << app.eval("return location.hash;");
  }
}

// GUI tests never wait on a real chooser: the control channel answers the next
// open or save dialog, in the form the chooser itself answers.
TEST_F(FrameGui, TheControlChannelAnswersTheNextFileDialog) {
  AppProcess app(temp_.path());
  start(app);
  const std::string open = "return await window.__QUARNELLE_IPC__.invoke('plugin:dialog|open', ";
  struct Case {
    Json answer;
    std::string call;
    Json expected;
  };
  const std::vector<Case> cases = {
      {Json::array({"/tmp/a.txt"}), open + "{ multiple: false });", "/tmp/a.txt"},
      {Json::array({"/tmp/a.txt", "/tmp/b.txt"}), open + "{ multiple: true });",
       Json::array({"/tmp/a.txt", "/tmp/b.txt"})},
      {"/tmp/one", open + "{ multiple: true, directory: true });", Json::array({"/tmp/one"})},
      {nullptr, open + "{});", nullptr},
      {Json::array({"/tmp/out.md"}),
       "return await window.__QUARNELLE_IPC__.invoke('plugin:dialog|save', { defaultPath: '/tmp/x.md' });",
       "/tmp/out.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.control(Json{{"op", "dialog"}, {"answer", c.answer}}), (Json{{"ok", true}}));
    EXPECT_EQ(app.eval(c.call), c.expected) << c.answer;
  }
}

}  // namespace
}  // namespace quarnelle::gui_test
