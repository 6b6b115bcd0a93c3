// The works library and a work's overview in the real window, used as a
// person uses them: a GBK novel imported through the split preview, a work of
// each content type made in the new-work dialog, a project package exported
// from a card's menu and imported again; screenshots in light and dark.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "keys.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

// UTF-8 text re-encoded as GBK, as an old novel file would be stored.
std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  std::string out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size();
  size_t room = out.size();
  const size_t done = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - room);
  return out;
}

class WorksGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  // Waits until the page expression `condition` is true.
  static bool wait_for(AppProcess& app, const std::string& condition) {
    return wait_until([&] { return app.eval("return Boolean(" + condition + ");") == true; });
  }

  // Clicks the first element matching `selector`, once it is there.
  static bool click(AppProcess& app, const std::string& selector) {
    const std::string find = "document.querySelector(" + Json(selector).dump() + ")";
    if (!wait_for(app, find)) return false;
    return app.eval(find + ".click(); return true;") == true;
  }

  // Types into an input as a person does, so v-model sees it.
  static void type(AppProcess& app, const std::string& selector, const std::string& text) {
    app.eval("const field = document.querySelector(" + Json(selector).dump() + "); field.value = " + Json(text).dump() +
             "; field.dispatchEvent(new Event('input', { bubbles: true })); return true;");
  }

  static Json titles(AppProcess& app) {
    return app.eval("return Array.from(document.querySelectorAll('.work-title')).map((n) => n.textContent);");
  }

  static Json invoke(AppProcess& app, const std::string& command, const Json& args) {
    return app.eval("return await window.__QUARNELLE_IPC__.invoke(" + Json(command).dump() + ", " + args.dump() + ");");
  }

  void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 400)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  // Reloads the page and waits for the new one's works list: the old page
  // still answers for a moment after reload() is asked, with its list loaded.
  static bool reload_works(AppProcess& app, const std::string& hash = "") {
    app.eval("window.__oldPage = true; " + (hash.empty() ? std::string() : "location.hash = '" + hash + "'; ") +
             "setTimeout(() => location.reload(), 0); return true;");
    return wait_for(app, "window.__oldPage === undefined && document.body.dataset.worksLoaded === 'true'");
  }

  static void set_theme(AppProcess& app, const std::string& theme) {
    app.eval(
        "localStorage.setItem('quarnelle.theme', '" + theme +
        "'); window.__oldPage = true; location.hash = '#/works'; setTimeout(() => location.reload(), 0); return true;");
    ASSERT_TRUE(wait_for(app,
                         "window.__oldPage === undefined && document.body.dataset.worksLoaded === 'true' && "
                         "document.documentElement.dataset.theme === '" +
                             theme + "'"));
  }

  TempDir temp_;
};

TEST_F(WorksGui, AGbkNovelIsImportedThroughItsPreviewWithItsTextIntact) {
  const std::vector<std::pair<std::string, std::string>> chapters = {
      {"第一章 风起青萍", "山门外的老槐树下，少年背着竹篓走过石阶。\n他听见钟声从云里落下来。"},
      {"第二章 夜雨", "雨打芭蕉，灯火摇曳。师父说：“剑在心中，不在鞘里。”"},
      {"第三章 出山", "三年之后，他终于走下了那九百九十九级台阶。"},
  };
  std::string novel;
  for (const auto& [title, text] : chapters) novel += title + "\n" + text + "\n\n";
  const std::string gbk = to_gbk(novel);
  ASSERT_FALSE(gbk.empty());
  ASSERT_NE(gbk, novel);  // really another encoding, not UTF-8
  const auto path = temp_.path() / "青萍剑.txt";
  std::ofstream(path, std::ios::binary) << gbk;

  AppProcess app(temp_.path() / "app");
  start(app);
  ASSERT_TRUE(click(app, "#open-import-novel"));
  ASSERT_TRUE(wait_for(app, "document.querySelector('#import-pick')"));
  app.control({{"op", "dialog"}, {"answer", Json::array({path.string()})}});
  ASSERT_TRUE(click(app, "#import-pick"));
  // The preview shows the chapters before anything is written.
  ASSERT_TRUE(wait_for(app, "document.querySelector('#import-preview-summary')?.textContent.includes('共 3 章')"))
      << app.log();
  EXPECT_EQ(
      app.eval(
          "return Array.from(document.querySelectorAll('#import-preview .preview-title')).map((n) => n.textContent);"),
      (Json{"第一章 风起青萍", "第二章 夜雨", "第三章 出山"}));
  EXPECT_EQ(invoke(app, "list_projects", Json::object()), Json::array());
  EXPECT_EQ(app.eval("return document.querySelector('#import-title').value;"), "青萍剑");
  screenshot(app, "works-import-preview");
  ASSERT_TRUE(click(app, "#import-run"));
  ASSERT_TRUE(wait_until([&] { return titles(app) == Json{"青萍剑"}; })) << app.log();

  // The chapters hold the text as written, decoded from GBK.
  const Json works = invoke(app, "list_projects", Json::object());
  ASSERT_EQ(works.size(), 1u);
  EXPECT_EQ(works[0]["chapter_count"], 3);
  const Json listed = invoke(app, "list_chapters", {{"projectId", works[0]["id"]}});
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < chapters.size(); ++i) {
    const Json chapter = invoke(app, "get_chapter", {{"id", listed[i]["id"]}});
    EXPECT_EQ(chapter["title"], chapters[i].first);
    EXPECT_EQ(chapter["content"], chapters[i].second);
  }
}

TEST_F(WorksGui, AWorkOfEachContentTypeIsMadeInTheDialogAndListed) {
  AppProcess app(temp_.path() / "app");
  start(app);
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"novel", "小说/漫剧"}, {"science_video", "科普视频"}, {"product", "带货口播"},
      {"course", "教育课程"}, {"kids", "儿童绘本"},          {"free", "自由创作"},
  };
  for (const auto& [kind, label] : kinds) {
    ASSERT_TRUE(click(app, "#open-new-work"));
    ASSERT_TRUE(wait_for(app, "document.querySelector('#new-work-types')"));
    const std::string radio = "#new-work-types [data-content-type='" + kind + "']";
    ASSERT_EQ(app.eval("return document.querySelector(" + Json(radio).dump() + ")?.textContent.trim();"), label);
    ASSERT_TRUE(click(app, radio + " input"));
    type(app, "#new-work-title", "作品·" + label);
    if (kind == "kids") screenshot(app, "works-new-dialog-light");
    ASSERT_TRUE(click(app, "#new-work-create"));
    if (kind == "free") {
      // A free work opens on its storyboard.
      ASSERT_TRUE(wait_for(app, "/^#\\/works\\/\\d+\\/storyboard$/.test(location.hash)")) << app.log();
      app.eval("location.hash = '#/works'; return true;");
    }
    ASSERT_TRUE(wait_until([&] {
      const Json shown = titles(app);
      return shown.is_array() && std::find(shown.begin(), shown.end(), Json("作品·" + label)) != shown.end();
    })) << label
        << "\n"
        << app.log();
  }
  // Each card names its content type.
  const Json types = app.eval(
      "return Object.fromEntries(Array.from(document.querySelectorAll('.work-card')).map((card) => "
      "[card.querySelector('.work-title').textContent, card.querySelector('.work-type').textContent]));");
  for (const auto& [kind, label] : kinds) EXPECT_EQ(types["作品·" + label], label) << kind;
  // The search asks the command and shows its answer.
  type(app, "#works-search", "绘本");
  EXPECT_TRUE(wait_until([&] { return titles(app) == Json{"作品·儿童绘本"}; }));
  type(app, "#works-search", "");
  EXPECT_TRUE(wait_until([&] { return titles(app).size() == kinds.size(); }));

  // Light and dark: the library, the dialog and a work's overview.
  const Json novel = invoke(app, "list_projects", {{"search", "小说"}});
  ASSERT_EQ(novel.size(), 1u);
  invoke(app, "update_project",
         {{"id", novel[0]["id"]},
          {"input",
           {{"title", "作品·小说/漫剧"},
            {"genre", "仙侠"},
            {"summary", "一个少年下山的故事。"},
            {"word_goal", 300000},
            {"status", "连载中"}}}});
  for (const std::string theme : {"light", "dark"}) {
    set_theme(app, theme);
    screenshot(app, "works-list-" + theme);
    if (theme == "dark") {
      ASSERT_TRUE(click(app, "#open-new-work"));
      ASSERT_TRUE(wait_for(app, "document.querySelector('#new-work-types')"));
      screenshot(app, "works-new-dialog-dark");
      ASSERT_TRUE(reload_works(app, "#/works"));
    }
    app.eval("location.hash = '#/works/" + std::to_string(novel[0]["id"].get<long long>()) +
             "/overview'; return true;");
    ASSERT_TRUE(wait_for(app, "document.querySelector('#overview-title')?.value === '作品·小说/漫剧'"));
    screenshot(app, "work-overview-" + theme);
    app.eval("location.hash = '#/works'; return true;");
    ASSERT_TRUE(wait_for(app, "document.querySelector('.work-card')"));
  }
}

// At 1600 px wide: works whose titles differ only at their ends tell apart,
// each card shows its title whole (on two lines) with its content type and the
// genre typed at its making, in light and dark; a title longer than two lines
// shows whole on the card while it has the focus.
TEST_F(WorksGui, CardsShowTheWholeTitleAndTheGenreAt1600Px) {
  AppProcess app(temp_.path() / "app");
  start(app);
  auto window = find_x_window("Quarnelle", app.pid());
  ASSERT_TRUE(window.has_value());
  move_x_window(window->id, 0, 0);
  resize_x_window(window->id, 1600, 900);
  ASSERT_TRUE(wait_until([&] {
    auto now = find_x_window("Quarnelle", app.pid());
    return now && now->width == 1600;
  }));
  const std::vector<std::pair<std::string, std::string>> works = {
      {"星海余烬：远行者的第一部", "科幻·星际"},
      {"星海余烬：远行者的第二部", "科幻·星际"},
      {"我在都市修仙的那些年之重返巅峰", "都市·系统流"},
      {"夜航船", ""},
  };
  for (const auto& [title, genre] : works) {
    Json input = {{"title", title}};
    if (!genre.empty()) input["genre"] = genre;
    invoke(app, "create_project", {{"input", input}});
  }
  const std::string longest =
      "一部书名很长很长的小说：从前有座山山里有座庙庙里有个老和尚在给小和尚讲一个很长很长的故事";
  invoke(app, "create_project", {{"input", {{"title", longest}, {"genre", "奇幻"}}}});
  for (const std::string theme : {"light", "dark"}) {
    set_theme(app, theme);
    ASSERT_TRUE(wait_until([&] { return titles(app).size() == works.size() + 1; }));
    // Each title: its whole text, with nothing cut off (its box holds every
    // line it has), beside the type and the genre.
    const Json cards = app.eval(R"JS(
      return Array.from(document.querySelectorAll('.work-card')).map((card) => {
        const title = card.querySelector('.work-title');
        return { title: title.textContent, whole: title.scrollHeight <= title.clientHeight + 1,
                 type: card.querySelector('.work-type')?.textContent,
                 genre: card.querySelector('.work-genre')?.textContent ?? '' };
      });)JS");
    ASSERT_EQ(cards.size(), works.size() + 1);
    for (const auto& [title, genre] : works) {
      const auto card = std::find_if(cards.begin(), cards.end(), [&](const Json& c) { return c["title"] == title; });
      ASSERT_NE(card, cards.end()) << title;
      EXPECT_TRUE((*card)["whole"].get<bool>()) << title << " is cut in " << theme;
      EXPECT_EQ((*card)["type"], "小说/漫剧") << title;
      EXPECT_EQ((*card)["genre"], genre) << title;
    }
    screenshot(app, "works-cards-1600-" + theme);
  }
  // The longest title, past two lines: its card names it whole to a screen
  // reader and a pointer, and shows it whole while it has the focus.
  const std::string card =
      "document.querySelector('.work-card[aria-label=' + JSON.stringify(" + Json(longest).dump() + ") + ']')";
  EXPECT_EQ(app.eval("return " + card + ".querySelector('.work-title').title;"), longest);
  EXPECT_EQ(app.eval("const title = " + card +
                     ".querySelector('.work-title'); return title.scrollHeight > title.clientHeight + 1;"),
            true);
  // Tab from the control before it, as a keyboard reaches it.
  app.eval("const card = " + card + R"JS(;
    const stops = Array.from(document.querySelectorAll('button, input, [tabindex="0"]')).filter((e) => e.offsetParent);
    stops[stops.indexOf(card) - 1].focus();
    return true;)JS");
  auto now = find_x_window("Quarnelle", app.pid());
  ASSERT_TRUE(now.has_value());
  ASSERT_TRUE(press_key(*now, "Tab"));
  ASSERT_TRUE(wait_for(app, "document.activeElement === " + card));
  EXPECT_TRUE(wait_for(app, "(() => { const title = " + card +
                                ".querySelector('.work-title'); return title.scrollHeight <= title.clientHeight + 1; "
                                "})()"));
  screenshot(app, "works-cards-1600-focus-dark");
}

TEST_F(WorksGui, TheOverviewSavesItsInformationAndKeepsItWhenASaveFails) {
  AppProcess app(temp_.path() / "app");
  start(app);
  const Json id = invoke(app, "create_project", {{"input", {{"title", "夜航船"}}}});
  ASSERT_TRUE(id.is_number());
  app.eval("location.hash = '#/works/" + std::to_string(id.get<long long>()) + "/overview'; return true;");
  ASSERT_TRUE(wait_for(app, "document.querySelector('#overview-title')?.value === '夜航船'"));
  type(app, "#overview-genre", "悬疑");
  type(app, "#overview-summary", "一条夜里的船。");
  ASSERT_TRUE(click(app, "#overview-status input[value='已完结']"));
  ASSERT_TRUE(click(app, "#overview-save"));
  ASSERT_TRUE(wait_until([&] { return invoke(app, "get_project", {{"id", id}})["genre"] == "悬疑"; }));
  const Json saved = invoke(app, "get_project", {{"id", id}});
  EXPECT_EQ(saved["summary"], "一条夜里的船。");
  EXPECT_EQ(saved["status"], "已完结");
  // A blank title is refused: the form keeps what was typed and says why.
  type(app, "#overview-title", " ");
  type(app, "#overview-summary", "改过的简介");
  ASSERT_TRUE(click(app, "#overview-save"));
  EXPECT_TRUE(wait_for(app, "document.querySelector('#overview-info')?.textContent.includes('书名不能为空')"));
  EXPECT_EQ(app.eval("return document.querySelector('#overview-summary').value;"), "改过的简介");
  EXPECT_EQ(invoke(app, "get_project", {{"id", id}})["summary"], "一条夜里的船。");
}

TEST_F(WorksGui, AProjectPackageIsExportedFromTheCardAndImportedAgain) {
  AppProcess app(temp_.path() / "app");
  start(app);
  const Json id = invoke(app, "create_project", {{"input", {{"title", "归途"}, {"summary", "远行与归来"}}}});
  ASSERT_TRUE(id.is_number());
  invoke(app, "create_chapter",
         {{"input", {{"project_id", id}, {"title", "第一章 启程"}, {"content", "天还没亮，他就出发了。"}}}});
  ASSERT_TRUE(reload_works(app));
  ASSERT_TRUE(wait_until([&] { return titles(app) == Json{"归途"}; }));

  const auto package = temp_.path() / "归途.zip";
  ASSERT_TRUE(click(app, ".work-card .work-menu-button"));
  ASSERT_TRUE(click(app, ".menu-export-package"));
  ASSERT_TRUE(wait_for(app, "document.querySelector('#export-package-run')"));
  app.control({{"op", "dialog"}, {"answer", package.string()}});
  ASSERT_TRUE(click(app, "#export-package-run"));
  ASSERT_TRUE(wait_for(app, "document.querySelector('#export-package-done')")) << app.log();
  EXPECT_TRUE(std::filesystem::exists(package));
  ASSERT_TRUE(reload_works(app));

  app.control({{"op", "dialog"}, {"answer", Json::array({package.string()})}});
  ASSERT_TRUE(click(app, "#import-package"));
  ASSERT_TRUE(wait_for(app, "document.querySelector('#package-import-counts')")) << app.log();
  EXPECT_EQ(app.eval("return document.querySelector('#package-import-counts').textContent;"),
            "1 章 · 0 个角色 · 0 条世界观 · 0 条时间线 · 0 个分镜 · 0 个媒体文件");
  screenshot(app, "works-package-imported");
  ASSERT_TRUE(wait_until([&] { return titles(app).size() == 2; }));
  EXPECT_EQ(app.eval("return document.querySelector('#package-import-title').textContent.includes('归途');"), true);
}

}  // namespace
}  // namespace quarnelle::gui_test
