// How pictures fill the film frame is one global setting shown on two pages,
// 成片 → 字幕与画幅 and 设置 → ffmpeg. In the real window both show what the
// film will be made with: the blurred background while nothing is stored, and
// a choice made on one page on the other.

#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui_harness.h"
#include "started_window.h"

namespace quarnelle::gui_test {
namespace {

class FilmFitGui : public ::testing::Test {
 protected:
  void SetUp() override {
    Xvfb::instance();
    ASSERT_TRUE(started_with_window_and_page(app_));
  }

  bool wait_for(const std::string& expression) {
    return wait_until([&] { return app_.eval("return Boolean(" + expression + ");") == true; });
  }

  void click(const std::string& selector) {
    const std::string found = fmt::format("document.querySelector({})", Json(selector).dump());
    ASSERT_TRUE(wait_for(found)) << "nothing to click at " << selector;
    app_.eval(found + ".click(); return true;");
  }

  // The stored value of the setting, or null while it is unset.
  Json stored_fit() {
    return app_.eval(R"JS(
      try { return await window.__QUARNELLE_IPC__.invoke('get_config', { key: 'film_fit_mode' }); }
      catch (error) { return error.code === 'NOT_FOUND' ? null : 'failed: ' + error.message; })JS");
  }

  // 成片 of the work, reached from its overview by the tab as a person does.
  void open_film(const std::string& work) {
    app_.eval("location.hash = '#/works/" + work + "/overview'; return true;");
    click("a[data-tab='film']");
    ASSERT_TRUE(wait_for("document.querySelector('#film-subtitles #film-fit-mode')")) << app_.log();
  }

  void open_ffmpeg_settings() {
    click("#nav-settings");
    click(".settings-tab[data-tab=\"ffmpeg\"]");
    ASSERT_TRUE(wait_for("document.querySelector('.ffmpeg-tab #film-fit-mode')"));
  }

  // Waits until 成片 shows `label` as the chosen fit; answers what it shows.
  Json film_shows(const std::string& label) {
    const std::string shown = "document.querySelector('#film-subtitles #film-fit-mode .is-active')?.textContent.trim()";
    wait_for(shown + " === " + Json(label).dump());
    return app_.eval("return " + shown + " ?? null;");
  }

  // Waits until 设置 → ffmpeg shows `mode` as the chosen fit; answers what it shows.
  Json settings_shows(const std::string& mode) {
    const std::string shown = "document.querySelector('.ffmpeg-tab #film-fit-mode .is-checked')?.dataset.fit";
    wait_for(shown + " === " + Json(mode).dump());
    return app_.eval("return " + shown + " ?? null;");
  }

  void screenshot(const std::string& name) {
    app_.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const auto window = find_x_window("Quarnelle", app_.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / name));
  }

  TempDir temp_;
  AppProcess app_{temp_.path()};
};

TEST_F(FilmFitGui, BothPagesShowTheBlurredBackgroundWhileNothingIsStoredAndFollowEachOther) {
  const Json work = app_.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '画幅试片', content_type: 'novel' } });
    await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章', content: '江面起了雾。' } });
    return work;)JS");
  ASSERT_TRUE(work.is_number()) << work << app_.log();
  const std::string id = std::to_string(work.get<long long>());
  ASSERT_EQ(stored_fit(), nullptr);

  // Nothing stored: the film is made with the blurred background, and both
  // pages say so without storing anything by looking.
  open_film(id);
  EXPECT_EQ(film_shows("模糊背景"), "模糊背景");
  app_.eval("document.getElementById('film-subtitles').scrollIntoView(); return true;");
  screenshot("work-film-fit-unset-light.png");
  open_ffmpeg_settings();
  EXPECT_EQ(settings_shows("blur"), "blur");
  EXPECT_EQ(stored_fit(), nullptr);

  // A choice on one page is what the other shows.
  click(".ffmpeg-tab [data-fit=\"crop\"]");
  ASSERT_TRUE(wait_until([&] { return stored_fit() == "crop"; })) << stored_fit();
  open_film(id);
  EXPECT_EQ(film_shows("裁切铺满"), "裁切铺满");
  app_.eval(R"JS(
    const button = [...document.querySelectorAll('#film-subtitles #film-fit-mode .el-radio-button')]
        .find((b) => b.textContent.trim() === '模糊背景');
    button.click();
    return true;)JS");
  ASSERT_TRUE(wait_until([&] { return stored_fit() == "blur"; })) << stored_fit();
  open_ffmpeg_settings();
  EXPECT_EQ(settings_shows("blur"), "blur");

  // A value the film reads as cropping, stored by another client, shows as
  // cropping on both pages; one it does not know shows as the blur it gives.
  for (const auto& [stored, mode, label] : {std::tuple{" Crop", "crop", "裁切铺满"}, {"fill", "blur", "模糊背景"}}) {
    SCOPED_TRACE(stored);
    app_.eval(fmt::format(
        "await window.__QUARNELLE_IPC__.invoke('set_config', {{ key: 'film_fit_mode', value: {} }}); return true;",
        Json(stored).dump()));
    open_film(id);
    EXPECT_EQ(film_shows(label), label);
    open_ffmpeg_settings();
    EXPECT_EQ(settings_shows(mode), mode);
  }
}

}  // namespace
}  // namespace quarnelle::gui_test
