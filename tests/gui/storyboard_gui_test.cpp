// The storyboard tab in the real window, used as a person uses it: a
// storyboard imported from a spreadsheet through the preview with a column
// mapped by hand, a chapter picture batch stopped halfway against a slow
// image vendor, an AI storyboard reviewed before it is saved, and how often a
// picture reloads the chapter. Screenshots of the tab with shots and pictures
// are kept in light and dark.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "started_window.h"
#include "support/fake_vendor.h"
#include "support/picture_fixtures.h"
#include "support/xlsx_fixture.h"

namespace quarnelle::gui_test {
namespace {

using quarnelle::testing::FakeVendor;
using quarnelle::testing::ScriptedAnswer;

class StoryboardGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  // Calls a command through the page's bridge and answers its result.
  static Json call(AppProcess& app, const std::string& command, const Json& args) {
    return app.eval("try { return { ok: await window.__QUARNELLE_IPC__.invoke(" + Json(command).dump() + ", " +
                    args.dump() + ") }; } catch (e) { return { error: e }; }");
  }

  // A work with one chapter, its storyboard tab open; answers the ids.
  static std::pair<long long, long long> open_work(AppProcess& app, const std::string& content = "") {
    const Json work = call(app, "create_project", {{"input", {{"title", "夜航船"}}}});
    EXPECT_TRUE(work.contains("ok")) << work;
    const long long project = work["ok"].get<long long>();
    Json chapter_input = {{"project_id", project}, {"title", "第一章 渡口"}};
    if (!content.empty()) chapter_input["content"] = content;
    const Json chapter = call(app, "create_chapter", {{"input", chapter_input}});
    EXPECT_TRUE(chapter.contains("ok")) << chapter;
    app.eval("location.hash = '#/works/" + std::to_string(project) + "/storyboard'; return true;");
    EXPECT_TRUE(
        wait_until([&] { return app.eval("return document.querySelector('#storyboard-ai') !== null;") == true; }));
    return {project, chapter["ok"].get<long long>()};
  }

  static bool click(AppProcess& app, const std::string& selector) {
    return wait_until([&] {
      return app.eval(
                 "const el = document.querySelector(" + Json(selector).dump() +
                 "); if (!el || el.disabled || el.offsetParent === null) return false; el.click(); return true;") ==
             true;
    });
  }

  // Picks the option `label` of the Element Plus select inside `selector`.
  static bool choose_option(AppProcess& app, const std::string& selector, const std::string& label) {
    if (!click(app, selector + " .el-select__wrapper")) return false;
    return wait_until([&] {
      return app.eval(
                 "const items = [...document.querySelectorAll('.el-select-dropdown__item')]"
                 ".filter((li) => li.offsetParent !== null && li.textContent.trim() === " +
                 Json(label).dump() +
                 "); if (items.length === 0) return false; items[items.length - 1].click(); return true;") == true;
    });
  }

  // Pictures of the shot table the window has drawn (loaded, not broken).
  static Json shown_pictures(AppProcess& app) {
    return app.eval(
        "return [...document.querySelectorAll('.shot-thumb img')].filter((img) => img.complete && img.naturalWidth > 0).length;");
  }

  static Json shots(AppProcess& app, long long chapter) {
    return call(app, "list_storyboard_shots", {{"chapterId", chapter}})["ok"];
  }

  void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 300)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  // Shows the page in `theme` (a reload) and waits for the shot table.
  static void use_theme(AppProcess& app, const std::string& theme) {
    app.eval("localStorage.setItem('quarnelle.theme', '" + theme +
             "'); window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
    EXPECT_TRUE(wait_until([&] {
      return app.eval("return window.__oldPage === undefined && document.documentElement.dataset.theme === '" + theme +
                      "' && document.querySelectorAll('[data-shot-id]').length > 0;") == true;
    })) << theme;
  }

  TempDir temp_;
};

TEST_F(StoryboardGui, AStoryboardComesFromASpreadsheetThroughThePreviewWithAColumnMappedByHand) {
  AppProcess app(temp_.path());
  start(app);
  const auto [project, chapter] = open_work(app);

  // "说明" is no known header: the person maps it to 动作 before saving.
  quarnelle::testing::XlsxFixture book;
  book.sheet("分镜")
      .row(1, {"镜号", "场景", "景别", "说明", "台词"})
      .row(2, {"1", "渡口", "远景", "船靠岸", ""})
      .row(3, {"2", "渡口", "近景", "少年抬头", "到了"})
      .row(4, {"3", "船舱", "特写", "灯火摇晃", ""});
  const auto xlsx = temp_.path() / "分镜.xlsx";
  std::ofstream(xlsx, std::ios::binary) << book.bytes();

  ASSERT_TRUE(click(app, "#storyboard-import"));
  EXPECT_EQ(app.control(Json{{"op", "dialog"}, {"answer", Json::array({xlsx.string()})}}), (Json{{"ok", true}}));
  ASSERT_TRUE(click(app, "#import-pick-file"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('[data-draft]').length === 3;") == true;
  })) << app.eval("return document.querySelector('.import-storyboard')?.innerText;");
  // Nothing is saved by the preview.
  EXPECT_EQ(shots(app, chapter).size(), 0u);

  ASSERT_TRUE(choose_option(app, ".mapping-cell[data-column='说明']", "动作"));
  ASSERT_TRUE(click(app, "#import-apply-mapping"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval(
               "return [...document.querySelectorAll('[data-draft]')].some((row) => row.textContent.includes('少年抬头'));") ==
           true;
  }));
  ASSERT_TRUE(click(app, "[data-action='save-drafts']"));
  ASSERT_TRUE(wait_until([&] { return shots(app, chapter).size() == 3; }, 30s))
      << app.eval("return document.querySelector('.import-storyboard')?.innerText;");
  const Json saved = shots(app, chapter);
  EXPECT_EQ(saved[1]["action"], "少年抬头");
  EXPECT_EQ(saved[1]["dialogue"], "到了");
  EXPECT_EQ(saved[2]["shot_type"], "特写");
  EXPECT_EQ(saved[0]["source"], "import");
  EXPECT_TRUE(
      wait_until([&] { return app.eval("return document.querySelectorAll('[data-shot-id]').length === 3;") == true; }));
}

TEST_F(StoryboardGui, AChapterPictureBatchStoppedHalfwayKeepsThePicturesMadeAndSaysSo) {
  FakeVendor vendor;
  vendor.set_image_delivery(quarnelle::testing::ImageDelivery::Url);
  const std::string png =
      quarnelle::testing::encode_fixture(quarnelle::testing::busy_picture(320, 180), PictureFormat::Png);
  vendor.set_image(png);
  // Every picture download takes a while, so the batch can be stopped mid-way.
  for (int i = 0; i < 8; ++i) {
    ScriptedAnswer slow;
    slow.content_type = "image/png";
    slow.pause(std::chrono::milliseconds(1500)).chunk(png).on_path(".png");
    vendor.enqueue(slow);
  }
  AppProcess app(temp_.path());
  start(app);
  const Json provider = call(app, "create_provider",
                             {{"input",
                               {{"name", "生图"},
                                {"endpoint", vendor.url("/v1")},
                                {"model", "img-model"},
                                {"kind", "image"},
                                {"enabled", true},
                                {"api_key", "sk-img"}}}});
  ASSERT_TRUE(provider.contains("ok")) << provider;
  const auto [project, chapter] = open_work(app);
  for (const char* action : {"船靠岸", "少年抬头", "灯火摇晃", "雨落江面", "老人撑伞", "渡口空无一人"}) {
    const Json made = call(app, "create_storyboard_shot",
                           {{"input",
                             {{"project_id", project},
                              {"chapter_id", chapter},
                              {"scene", "渡口"},
                              {"shot_type", "中景"},
                              {"action", action},
                              {"image_prompt", action}}}});
    ASSERT_TRUE(made.contains("ok")) << made;
  }
  // The old page still answers for a moment after reload() is asked.
  app.eval("window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(wait_until([&] {
    return app.eval(
               "return window.__oldPage === undefined && document.querySelectorAll('[data-shot-id]').length === 6;") ==
           true;
  }));

  ASSERT_TRUE(click(app, "#chapter-images-start"));
  auto done_count = [&] {
    int done = 0;
    for (const auto& shot : shots(app, chapter)) done += shot["status"] == "done" ? 1 : 0;
    return done;
  };
  ASSERT_TRUE(wait_until([&] { return done_count() >= 2; })) << app.log();
  ASSERT_TRUE(click(app, ".long-job[data-job='chapter-images'] .el-button--danger"));
  // The batch answers once the picture in flight ends (finished or stopped);
  // the page then shows what the answer says.
  ASSERT_TRUE(wait_until(
      [&] { return app.eval("return document.querySelector('#chapter-images-outcome') !== null;") == true; }, 30s))
      << app.eval("return document.querySelector('#chapter-pictures')?.innerText;") << app.log();
  const int done = done_count();
  EXPECT_GE(done, 2);
  EXPECT_LT(done, 6);
  // No shot was started after the stop: at most the one in flight asked the vendor.
  int asked = 0;
  for (const auto& request : vendor.requests()) asked += request.path.ends_with("/images/generations") ? 1 : 0;
  EXPECT_GE(asked, done);
  EXPECT_LE(asked, done + 1);
  // The page says the batch stopped and the state reached, and the table shows it.
  EXPECT_EQ(app.eval("return document.querySelector('#chapter-images-stopped')?.textContent.trim() ?? null;"),
            "已停止");
  EXPECT_EQ(app.eval("return document.querySelector('#chapter-images-outcome').textContent.trim();"),
            "本章 6 镜中已出图 " + std::to_string(done) + " 镜");
  EXPECT_EQ(app.eval("return document.querySelector(\".long-job[data-job='chapter-images']\") === null;"), true);
  EXPECT_TRUE(wait_until(
      [&] { return app.eval("return document.querySelectorAll('[data-status=done]').length;") == Json(done); }));
  EXPECT_TRUE(wait_until([&] { return shown_pictures(app) == Json(done); })) << shown_pictures(app);
  // No shot still reads as busy with a picture.
  EXPECT_EQ(app.eval("return document.querySelector('#chapter-images-start').disabled;"), false);
  EXPECT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('[data-shot-id] .shot-status .el-tag--warning').length;") ==
           Json(0);
  })) << app.eval("return [...document.querySelectorAll('[data-shot-id]')].map((row) => row.innerText).join(' | ');");
  screenshot(app, "storyboard-stopped");

  for (const char* theme : {"light", "dark"}) {
    use_theme(app, theme);
    EXPECT_TRUE(wait_until([&] { return shown_pictures(app) == Json(done); })) << theme;
    screenshot(app, std::string("storyboard-") + theme);
  }
  // The candidates of a shot with a picture.
  ASSERT_TRUE(click(app, "[data-shot-id] [data-action='pictures']"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('#shot-candidates [data-image-id]').length >= 1;") == true;
  }));
  screenshot(app, "storyboard-candidates-dark");
}

// A picture made from the shot's drawer comes back as the command's answer,
// which the page takes in: the chapter is not read again for it. A picture
// made elsewhere (an AI client, here the bridge called past the page) is only
// known from its job's events: the chapter is read once for it.
TEST_F(StoryboardGui, APictureReloadsTheChapterAtMostOnce) {
  FakeVendor vendor;
  vendor.set_image(quarnelle::testing::encode_fixture(quarnelle::testing::busy_picture(320, 180), PictureFormat::Png));
  AppProcess app(temp_.path());
  start(app);
  const Json provider = call(app, "create_provider",
                             {{"input",
                               {{"name", "生图"},
                                {"endpoint", vendor.url("/v1")},
                                {"model", "img-model"},
                                {"kind", "image"},
                                {"enabled", true},
                                {"api_key", "sk-img"}}}});
  ASSERT_TRUE(provider.contains("ok")) << provider;
  const auto [project, chapter] = open_work(app);
  std::vector<long long> ids;
  for (const char* action : {"船靠岸", "少年抬头", "灯火摇晃"}) {
    const Json made = call(
        app, "create_storyboard_shot",
        {{"input", {{"project_id", project}, {"chapter_id", chapter}, {"scene", "渡口"}, {"image_prompt", action}}}});
    ASSERT_TRUE(made.contains("ok")) << made;
    ids.push_back(made["ok"].get<long long>());
  }
  app.eval("window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
  ASSERT_TRUE(wait_until([&] {
    return app.eval(
               "return window.__oldPage === undefined && document.querySelectorAll('[data-shot-id]').length === 3;") ==
           true;
  }));
  // Every command sent from now on is counted where the bridge posts it.
  app.eval(R"JS(
    const handler = window.webkit.messageHandlers.ipc;
    const post = handler.postMessage.bind(handler);
    window.__calls = [];
    handler.postMessage = (message) => { window.__calls.push(message.cmd); return post(message); };
    return true;)JS");
  const std::string reloads = R"JS(
    await new Promise((r) => setTimeout(r, 1500));
    const counts = {};
    for (const cmd of ['list_storyboard_shots', 'list_chapter_media_tasks', 'list_film_tasks'])
      counts[cmd] = window.__calls.filter((c) => c === cmd).length;
    window.__calls = [];
    return counts;)JS";
  const auto row_done = [&](long long id) {
    return wait_until([&] {
      return app.eval("return document.querySelector('[data-shot-id=\"" + std::to_string(id) +
                      "\"] [data-status]')?.dataset.status === 'done';") == true;
    });
  };

  // From the drawer: the table and the drawer show the new picture.
  ASSERT_TRUE(click(app, "[data-shot-id='" + std::to_string(ids[0]) + "'] [data-action='pictures']"));
  ASSERT_TRUE(
      wait_until([&] { return app.eval("return document.querySelector('#shot-image-prompt') !== null;") == true; }));
  app.eval(reloads);
  ASSERT_TRUE(click(app, "#shot-image-generate"));
  ASSERT_TRUE(row_done(ids[0])) << app.log();
  EXPECT_TRUE(wait_until([&] {
    return app.eval(
               "return document.querySelectorAll('#shot-candidates [data-image-id]').length === 1 && "
               "document.querySelector('[data-current-picture]') !== null;") == true;
  }));
  const Json from_drawer = app.eval(reloads);
  std::printf("strip reloads for a picture from the drawer: %s\n", from_drawer.dump().c_str());
  EXPECT_EQ(from_drawer, (Json{{"list_storyboard_shots", 0}, {"list_chapter_media_tasks", 0}, {"list_film_tasks", 0}}));
  app.eval("document.querySelector('.shot-pictures .el-drawer__close-btn')?.click(); return true;");

  // From elsewhere: one reload, and the table shows it.
  const Json outside = app.eval("try { await window.__QUARNELLE_IPC__.invoke('generate_shot_image', { shotId: " +
                                std::to_string(ids[1]) + " }); return true; } catch (e) { return e; }");
  ASSERT_EQ(outside, true) << outside;
  ASSERT_TRUE(row_done(ids[1]));
  const Json from_outside = app.eval(reloads);
  std::printf("strip reloads for a picture made elsewhere: %s\n", from_outside.dump().c_str());
  EXPECT_EQ(from_outside,
            (Json{{"list_storyboard_shots", 1}, {"list_chapter_media_tasks", 1}, {"list_film_tasks", 1}}));
}

TEST_F(StoryboardGui, AnAiStoryboardIsReviewedAndOnlyTheKeptDraftsAreSaved) {
  FakeVendor vendor;
  const Json drafts = Json::array({
      {{"scene", "渡口"},
       {"shot_type", "远景"},
       {"characters", {"林舟"}},
       {"action", "夜色里渡船靠岸"},
       {"image_prompt", "夜色渡口"}},
      {{"scene", "渡口"},
       {"shot_type", "近景"},
       {"characters", {"林舟"}},
       {"action", "林舟抬头看灯"},
       {"dialogue", "到了"},
       {"speaker", "林舟"},
       {"image_prompt", "少年抬头"}},
      {{"scene", "船舱"}, {"shot_type", "特写"}, {"action", "灯火摇晃"}, {"image_prompt", "灯火"}},
  });
  vendor.set_default_reply(drafts.dump());
  AppProcess app(temp_.path());
  start(app);
  const Json provider = call(app, "create_provider",
                             {{"input",
                               {{"name", "聊天"},
                                {"endpoint", vendor.url("/v1")},
                                {"model", "chat-model"},
                                {"kind", "chat"},
                                {"enabled", true},
                                {"api_key", "sk-chat"}}}});
  ASSERT_TRUE(provider.contains("ok")) << provider;
  const auto [project, chapter] = open_work(app, "夜色里，渡船靠岸。林舟抬头看灯，说：“到了。”船舱里灯火摇晃。");

  ASSERT_TRUE(click(app, "#storyboard-ai"));
  ASSERT_TRUE(click(app, "#ai-storyboard-start"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('[data-draft]').length === 3;") == true;
  })) << app.eval("return document.querySelector('.ai-storyboard')?.innerText;")
      << app.log();
  EXPECT_EQ(shots(app, chapter).size(), 0u);
  // The person drops the last draft.
  ASSERT_TRUE(click(app, "[data-draft='2'] .el-checkbox"));
  ASSERT_TRUE(
      wait_until([&] { return app.eval("return document.querySelector('[data-kept]').textContent.trim();") == "2"; }));
  ASSERT_TRUE(click(app, "[data-action='save-drafts']"));
  ASSERT_TRUE(wait_until([&] { return shots(app, chapter).size() == 2; }, 30s))
      << app.eval("return document.querySelector('.ai-storyboard')?.innerText;");
  const Json saved = shots(app, chapter);
  EXPECT_EQ(saved[0]["action"], "夜色里渡船靠岸");
  EXPECT_EQ(saved[1]["dialogue"], "到了");
  EXPECT_EQ(saved[1]["characters"], Json::array({"林舟"}));
  EXPECT_FALSE(saved[0].contains("source"));  // "ai" is left out
  EXPECT_TRUE(
      wait_until([&] { return app.eval("return document.querySelectorAll('[data-shot-id]').length === 2;") == true; }));

  // The editor sends the whole shot: one field changed, the others kept.
  ASSERT_TRUE(click(app, "[data-shot-id] [data-action='edit']"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval(
               "const input = document.querySelector(\"#shot-editor-form [data-field='lighting'] input, #shot-editor-form input[data-field='lighting']\");"
               "if (!input) return false; input.value = '逆光'; input.dispatchEvent(new Event('input', { bubbles: true })); return true;") ==
           true;
  }));
  ASSERT_TRUE(click(app, "#shot-editor-save"));
  ASSERT_TRUE(wait_until([&] { return shots(app, chapter)[0]["lighting"] == "逆光"; }));
  EXPECT_EQ(shots(app, chapter)[0]["action"], "夜色里渡船靠岸");
  EXPECT_EQ(shots(app, chapter)[0]["characters"], Json::array({"林舟"}));
  screenshot(app, "storyboard-shots-light");
}

}  // namespace
}  // namespace quarnelle::gui_test
