// The page's words in the real window, where a person meets them: vendor and
// network failures in Chinese first with the vendor's text under them,
// guidance without "参数无效", settings that say what they check and count, a
// novel's tabs that point only to what a novel has, the short way from a
// missing voice to the characters, and job bars whose figures agree with
// their texts. Each state is kept as a screenshot in light and in dark.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gui_harness.h"
#include "started_window.h"
#include "support/fake_vendor.h"

namespace quarnelle::gui_test {
namespace {

using quarnelle::testing::FakeVendor;
using quarnelle::testing::openai_error_body;
using quarnelle::testing::ScriptedAnswer;

constexpr const char* kThemes[] = {"light", "dark"};

class WordingGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  static Json call(AppProcess& app, const std::string& command, const Json& args) {
    return app.eval("try { return { ok: await window.__QUARNELLE_IPC__.invoke(" + Json(command).dump() + ", " +
                    args.dump() + ") }; } catch (e) { return { error: e }; }");
  }

  static bool holds(AppProcess& app, const std::string& expression) {
    return wait_until([&] { return app.eval("return Boolean(" + expression + ");") == true; });
  }

  static std::string selected(const std::string& selector) {
    return fmt::format("document.querySelector({})", Json(selector).dump());
  }

  static Json text_of(AppProcess& app, const std::string& selector) {
    return app.eval("return " + selected(selector) + "?.textContent.trim() ?? null;");
  }

  // Clicks the element once it is there and can be clicked.
  static bool click(AppProcess& app, const std::string& selector) {
    return wait_until([&] {
      return app.eval("const el = " + selected(selector) +
                      "; if (!el || el.disabled || el.offsetParent === null) return false; el.click(); return true;") ==
             true;
    });
  }

  // Types into a field as a person does: the value, then its input event.
  static bool type(AppProcess& app, const std::string& selector, const std::string& text) {
    if (!holds(app, selected(selector))) return false;
    return app.eval("const f = " + selected(selector) + "; f.value = " + Json(text).dump() +
                    "; f.dispatchEvent(new Event('input', { bubbles: true })); return true;") == true;
  }

  // Shows the page in `theme` (a reload) at `hash`, once `ready` holds.
  static void open_in_theme(AppProcess& app, const std::string& theme, const std::string& hash,
                            const std::string& ready) {
    app.eval("localStorage.setItem('quarnelle.theme', '" + theme + "'); location.hash = " + Json(hash).dump() +
             "; window.__oldPage = true; setTimeout(() => location.reload(), 0); return true;");
    EXPECT_TRUE(holds(app, "window.__oldPage === undefined && document.documentElement.dataset.theme === '" + theme +
                               "' && " + ready))
        << theme << " " << hash;
  }

  static void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 300)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, std::filesystem::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  // The window at the size of a small laptop screen.
  static void small_screen(AppProcess& app) {
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    move_x_window(window->id, 0, 0);
    resize_x_window(window->id, 1366, 768);
    ASSERT_TRUE(wait_until([&] {
      auto now = find_x_window("Quarnelle", app.pid());
      return now && now->width == 1366 && now->height == 768;
    }));
  }

  TempDir temp_;
};

// 设置 → 聊天 → 添加供应商 at 1366×768: a refused connection, a refused key
// and a test without a key, each in words a person understands, and the
// dialog's footer on screen under them.
TEST_F(WordingGui, ProviderFailuresReadInChineseWithTheVendorsTextUnderThemAndTheFooterStaysOnScreen) {
  AppProcess app(temp_.path());
  start(app);
  small_screen(app);
  FakeVendor vendor;
  const std::string error_text = "[data-testid=\"provider-form\"] .command-error-text";
  const std::string error_detail = "[data-testid=\"provider-form\"] .command-error-detail";
  for (const std::string theme : kThemes) {
    open_in_theme(app, theme, "#/settings/chat", selected("#provider-add-preset") + " !== null");
    ASSERT_TRUE(click(app, "#provider-add-preset"));
    ASSERT_TRUE(click(app, "[data-preset-key=\"openai_compatible_custom\"]"));
    ASSERT_TRUE(type(app, "input[name=\"name\"]", "本机中转"));
    // Nothing listens on port 9 of this machine: the connection is refused.
    ASSERT_TRUE(type(app, "input[name=\"endpoint\"]", "http://127.0.0.1:9/v1"));
    ASSERT_TRUE(type(app, "input[name=\"api-key\"]", "sk-wording-test"));
    ASSERT_TRUE(type(app, "input[name=\"model\"]", "chat-1"));
    ASSERT_TRUE(click(app, "[data-action=\"form-test\"]"));
    ASSERT_TRUE(holds(app, selected(error_text)))
        << app.eval("return " + selected("[data-testid=\"provider-form\"]") + "?.innerText;");
    EXPECT_EQ(text_of(app, error_text), "连不上供应商的服务器：连接被拒绝或网络不通。请检查 API 地址、网络和代理。");
    EXPECT_NE(text_of(app, error_detail).get<std::string>().find("Couldn't connect"), std::string::npos)
        << text_of(app, error_detail);
    EXPECT_EQ(app.eval("const b = " + selected("[data-action=\"save-enable\"]") +
                       ".getBoundingClientRect(); return b.top >= 0 && b.bottom <= window.innerHeight;"),
              true)
        << app.eval("return [window.innerHeight, " + selected("[data-action=\"save-enable\"]") +
                    ".getBoundingClientRect().bottom];");
    screenshot(app, "wording-provider-refused-" + theme);

    // The vendor refuses the key, in its English.
    vendor.enqueue(ScriptedAnswer::json(401, openai_error_body("Incorrect API key provided: sk-wor***test")));
    ASSERT_TRUE(type(app, "input[name=\"endpoint\"]", vendor.url("/v1")));
    ASSERT_TRUE(click(app, "[data-action=\"form-test\"]"));
    ASSERT_TRUE(holds(app, selected(error_text) + "?.textContent.includes('API Key')")) << text_of(app, error_text);
    EXPECT_EQ(text_of(app, error_text).get<std::string>().rfind("供应商拒绝了 API Key（HTTP 401）", 0), 0u)
        << text_of(app, error_text);
    EXPECT_NE(text_of(app, error_detail).get<std::string>().find("Incorrect API key provided"), std::string::npos);
    screenshot(app, "wording-provider-key-refused-" + theme);

    // Guidance from the core shows as itself.
    ASSERT_TRUE(type(app, "input[name=\"api-key\"]", ""));
    ASSERT_TRUE(click(app, "[data-action=\"form-test\"]"));
    ASSERT_TRUE(holds(app, selected(error_text) + "?.textContent === '请先填写 API Key 再测试'"))
        << text_of(app, error_text);
    EXPECT_EQ(app.eval("return " + selected("[data-testid=\"provider-form\"]") + ".innerText.includes('参数无效');"),
              false);
    screenshot(app, "wording-provider-guidance-" + theme);
  }
}

// 设置 → ffmpeg, 更新, 用量 and 偏好 say what they check, find and count.
TEST_F(WordingGui, SettingsTabsSayWhatTheyCheckFindAndCount) {
  AppProcess app(temp_.path());
  start(app);
  for (const std::string theme : kThemes) {
    // An http mirror is refused as it is typed, as the download would refuse it.
    open_in_theme(app, theme, "#/settings/ffmpeg", selected("#ffmpeg-mirror-url") + " !== null");
    ASSERT_TRUE(type(app, "#ffmpeg-mirror-url", "http://mirror.example/ffmpeg.tar.xz"));
    ASSERT_TRUE(holds(app, selected("#ffmpeg-mirror-problem")));
    EXPECT_EQ(text_of(app, "#ffmpeg-mirror-problem"),
              "下载只接受 https:// 地址（本机的 http://localhost、http://127.0.0.1 除外），这个地址下载时会被拒绝");
    EXPECT_EQ(app.eval("return " + selected("#ffmpeg-mirror-save") + ".disabled;"), true);
    EXPECT_EQ(call(app, "get_config", {{"key", "ffmpeg_download_url"}}).contains("ok"), false);
    ASSERT_TRUE(type(app, "#ffmpeg-sha256", "1234"));
    ASSERT_TRUE(holds(app, selected("#ffmpeg-sha256-problem")));
    app.eval(selected("#ffmpeg-mirror-url") + ".scrollIntoView({ block: 'start' }); return true;");
    screenshot(app, "wording-settings-ffmpeg-" + theme);

    // This build has no update address: 检查更新 says so, in the one line
    // that gives the state.
    open_in_theme(app, theme, "#/settings/updates", selected("#update-check") + " !== null");
    ASSERT_TRUE(click(app, "#update-check"));
    const std::string unconfigured("这个版本没有配置更新地址，不能在应用内检查更新。");
    ASSERT_TRUE(holds(app, selected("#update-phase") + "?.textContent.trim() === " + Json(unconfigured).dump()))
        << text_of(app, "#update-phase");
    EXPECT_EQ(app.eval("return " + selected("#update-panel") + ".textContent.split('更新地址').length - 1;"), 1);
    screenshot(app, "wording-settings-updates-" + theme);

    open_in_theme(app, theme, "#/settings/usage", selected("#usage-counted") + " !== null");
    EXPECT_NE(text_of(app, "#usage-counted").get<std::string>().find("只统计这几项 AI 功能的调用"), std::string::npos);
    screenshot(app, "wording-settings-usage-" + theme);

    // 高级 · 全部配置（只读） stands inset like its neighbours, not against the edge.
    open_in_theme(app, theme, "#/settings/prefs", selected(".stored-settings") + " !== null");
    ASSERT_TRUE(click(app, ".stored-settings .el-collapse-item__header"));
    ASSERT_TRUE(holds(app, selected("#all-config")));
    EXPECT_EQ(app.eval("const h = " + selected(".stored-settings .el-collapse-item__header") +
                       "; return parseFloat(getComputedStyle(h).paddingLeft) >= 12;"),
              true);
    screenshot(app, "wording-settings-prefs-" + theme);
  }
}

// Without any ffmpeg and with a stored http mirror, 下载 ffmpeg on 成片 fails
// with a message that names the page's field and leads to 设置 → ffmpeg.
TEST_F(WordingGui, AnFfmpegDownloadFailureNamesTheFieldThatMendsIt) {
  AppProcess app(temp_.path());
  // No ffmpeg on the search path, none downloaded: the download is offered.
  app.set_env("PATH", (temp_.path() / "no-programs").string());
  start(app);
  ASSERT_TRUE(
      call(app, "set_config", {{"key", "ffmpeg_download_url"}, {"value", "http://mirror.example/ffmpeg.tar.xz"}})
          .contains("ok"));
  const Json work = call(app, "create_project", {{"input", {{"title", "夜航船"}, {"content_type", "novel"}}}});
  ASSERT_TRUE(work.contains("ok")) << work;
  const std::string base = "#/works/" + std::to_string(work["ok"].get<long long>());
  for (const std::string theme : kThemes) {
    open_in_theme(app, theme, base + "/film", selected("#ffmpeg-download") + " !== null");
    ASSERT_TRUE(click(app, "#ffmpeg-download"));
    ASSERT_TRUE(holds(app, selected(".ffmpeg-banner .command-error-text"))) << app.log();
    EXPECT_EQ(text_of(app, ".ffmpeg-banner .command-error-text"),
              "下载 ffmpeg 失败: 只接受 https 下载地址（http://mirror.example/ffmpeg.tar.xz），请在 设置 → ffmpeg "
              "修改「下载地址（镜像）」");
    EXPECT_EQ(text_of(app, ".ffmpeg-banner .qn-settings-link"), "前往 设置 → ffmpeg");
    screenshot(app, "wording-film-ffmpeg-download-" + theme);
  }
  ASSERT_TRUE(click(app, ".ffmpeg-banner .qn-settings-link"));
  EXPECT_TRUE(holds(app, "location.hash === '#/settings/ffmpeg' && " + selected("#ffmpeg-mirror-url") + " !== null"));
}

// A novel's 分镜, 导出 and 成片 point only to what a novel has, and 成片's
// subtitle line agrees with its ffmpeg banner.
TEST_F(WordingGui, ANovelsTabsPointOnlyToWhatANovelHas) {
  AppProcess app(temp_.path());
  start(app);
  const Json work = call(app, "create_project", {{"input", {{"title", "夜航船"}, {"content_type", "novel"}}}});
  ASSERT_TRUE(work.contains("ok")) << work;
  const std::string base = "#/works/" + std::to_string(work["ok"].get<long long>());
  ASSERT_TRUE(
      call(app, "create_chapter", {{"input", {{"project_id", work["ok"]}, {"title", "第一章 渡口"}}}}).contains("ok"));
  for (const std::string theme : kThemes) {
    open_in_theme(app, theme, base + "/storyboard", selected("#storyboard-ai") + " !== null");
    ASSERT_TRUE(holds(app, "document.querySelector('.storyboard-page')?.innerText.includes('本章还没有分镜')"));
    const Json page = app.eval("return " + selected(".storyboard-page") + ".innerText;");
    EXPECT_EQ(page.get<std::string>().find("一键铺满"), std::string::npos) << page;
    EXPECT_NE(page.get<std::string>().find("本章还没有分镜：先用「AI 拆分镜」或「导入分镜」，再出图"),
              std::string::npos)
        << page;
    screenshot(app, "wording-novel-storyboard-" + theme);

    open_in_theme(app, theme, base + "/export", selected("#export-page") + " !== null");
    ASSERT_TRUE(holds(app, selected("#export-page .tab-panel")));
    EXPECT_EQ(app.eval("return " + selected("#export-reshoot") + " === null && !" + selected("#export-page") +
                       ".innerText.includes('一键铺满');"),
              true);
    screenshot(app, "wording-novel-export-" + theme);

    open_in_theme(app, theme, base + "/film", selected("#subtitle-readiness") + " !== null");
    ASSERT_TRUE(holds(app, selected(".ffmpeg-ready")));
    const std::string readiness = text_of(app, "#subtitle-readiness").get<std::string>();
    EXPECT_EQ(readiness.find("需要 ffmpeg"), std::string::npos) << readiness;
    EXPECT_TRUE(readiness == "未开启烧录字幕：成片不烧字幕，不需要字体和字幕滤镜。" ||
                readiness.ends_with("字幕滤镜：可用") || readiness.ends_with("字幕滤镜：当前 ffmpeg 不支持字幕烧录"))
        << readiness;
    screenshot(app, "wording-novel-film-" + theme);
  }
}

// 整章配音 with speakers who are no characters yet: 前往设定集配置音色 opens
// 设定集 offering to create them, one or all at once.
TEST_F(WordingGui, AMissingVoiceLeadsToTheNamedPeopleReadyToBeCreated) {
  AppProcess app(temp_.path());
  start(app);
  const Json made = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    await ipc.invoke('create_provider', { input: { name: '配音', endpoint: 'http://127.0.0.1:9/v1', model: 'tts-1',
        kind: 'tts', enabled: true, api_key: 'sk-tts' } });
    const work = await ipc.invoke('create_project', { input: { title: '夜航船', content_type: 'novel' } });
    const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 渡口' } });
    await ipc.invoke('create_character', { input: { project_id: work, name: '阿青' } });
    const shot = (characters, dialogue) => ipc.invoke('create_storyboard_shot', { input: { project_id: work,
        chapter_id: chapter, characters, dialogue, speaker: characters[0] } });
    await shot(['阿青'], '船来了。');
    await shot(['老船夫'], '上船吧，天要黑了。');
    await shot(['渡娘', '小满'], '等等我们！');
    return { work, chapter };)JS");
  ASSERT_TRUE(made.contains("work")) << made;
  const std::string base = "#/works/" + std::to_string(made["work"].get<long long>());
  for (const std::string theme : kThemes) {
    open_in_theme(app, theme, base + "/media", selected("#chapter-audios") + " !== null");
    ASSERT_TRUE(click(app, "#chapter-audios"));
    ASSERT_TRUE(holds(app, selected("[data-voice-missing]"))) << app.log();
    EXPECT_NE(text_of(app, "[data-voice-missing]").get<std::string>().find("阿青、老船夫、渡娘、小满"),
              std::string::npos)
        << text_of(app, "[data-voice-missing]");
    screenshot(app, "wording-voice-missing-" + theme);
    ASSERT_TRUE(click(app, "#voice-missing-bible"));
    // 阿青 is a character already; the other three are offered.
    ASSERT_TRUE(holds(app, selected("#speakers-offer")));
    EXPECT_EQ(app.eval("return [...document.querySelectorAll('#speakers-offer [data-speaker]')].map((b) => "
                       "b.dataset.speaker);"),
              (Json{"老船夫", "渡娘", "小满"}));
    screenshot(app, "wording-bible-speakers-" + theme);
    if (std::string(theme) == "dark") {
      ASSERT_TRUE(click(app, "#speakers-offer [data-speaker='老船夫']"));
      ASSERT_TRUE(holds(app, "document.querySelectorAll('#speakers-offer [data-speaker]').length === 2"));
      ASSERT_TRUE(click(app, "#speakers-create-all"));
      ASSERT_TRUE(holds(app, selected("#speakers-offer") + " === null"));
      const Json names = app.eval("return (await window.__QUARNELLE_IPC__.invoke('list_characters', { projectId: " +
                                  std::to_string(made["work"].get<long long>()) + " })).map((c) => c.name);");
      EXPECT_EQ(names, (Json{"阿青", "老船夫", "渡娘", "小满"}));
    }
  }
}

// Job bars agree with their texts: an AI storyboard of unknown length shows
// no "0%", a picture batch counts the shots done, and the sidebar counts the
// batch once.
TEST_F(WordingGui, JobBarsAgreeWithTheirTextsAndABatchCountsOnce) {
  // The chat vendor keeps the storyboard request open, so the run goes on
  // while the page is looked at.
  FakeVendor vendor;
  vendor.enqueue(ScriptedAnswer::text(200, "").hold_before_head());
  AppProcess app(temp_.path());
  start(app);
  const Json provider = call(app, "create_provider",
                             {{"input",
                               {{"name", "fake"},
                                {"endpoint", vendor.url("/v1")},
                                {"model", "fake-model"},
                                {"kind", "chat"},
                                {"enabled", true},
                                {"api_key", "sk-test"}}}});
  ASSERT_TRUE(provider.contains("ok")) << provider;
  call(app, "set_active_provider", {{"id", provider["ok"]}});
  const Json work = call(app, "create_project", {{"input", {{"title", "夜航船"}, {"content_type", "novel"}}}});
  const Json chapter = call(app, "create_chapter",
                            {{"input",
                              {{"project_id", work["ok"]},
                               {"title", "第一章"},
                               {"content", "夜里起了风，檐下的铜铃响个不停。阿青推开窗。"}}}});
  ASSERT_TRUE(chapter.contains("ok")) << chapter;
  const std::string base = "#/works/" + std::to_string(work["ok"].get<long long>());
  const auto emit = [&](const std::string& event, const Json& payload) {
    app.control({{"op", "emit"}, {"event", event}, {"payload", payload}});
  };
  const std::string panel = "[data-job='storyboard:" + std::to_string(chapter["ok"].get<long long>()) + "']";
  open_in_theme(app, "light", base + "/storyboard", selected("#storyboard-ai") + " !== null");
  for (const std::string theme : kThemes) {
    if (theme == "dark") {
      // The theme changes in the page (no reload), so the AI run goes on.
      app.eval("location.hash = '#/settings/prefs'; return true;");
      ASSERT_TRUE(click(app, "#pref-theme input[value=\"dark\"]"));
      ASSERT_TRUE(holds(app, "document.documentElement.dataset.theme === 'dark'"));
      app.eval("location.hash = " + Json(base + "/storyboard").dump() + "; return true;");
      ASSERT_TRUE(holds(app, selected("#storyboard-ai") + " !== null"));
    }
    emit("storyboard://image-progress",
         {{"shotId", 71}, {"index", 2}, {"total", 3}, {"phase", "start"}, {"ok", true}, {"error", ""}});
    emit("media://task-progress",
         {{"taskId", 501}, {"shotId", 71}, {"kind", "image"}, {"phase", "running"}, {"resultPath", ""}, {"error", ""}});
    // The picture batch and its picture of the moment are one job (and, in
    // dark, the AI storyboard started in light is the other).
    ASSERT_TRUE(holds(app, selected(".sidebar-jobs")));
    EXPECT_EQ(text_of(app, ".sidebar-jobs"), theme == "light" ? "1 项任务进行中" : "2 项任务进行中");
    ASSERT_TRUE(holds(app, selected("[data-job='chapter-images']")));
    EXPECT_EQ(text_of(app, "[data-job='chapter-images'] .long-job-detail"), "已完成 1/3 镜，正在出第 2 镜");
    EXPECT_EQ(text_of(app, "[data-job='chapter-images'] .el-progress__text"), "33%");
    screenshot(app, "wording-picture-batch-" + theme);

    ASSERT_TRUE(click(app, "#storyboard-ai"));
    if (theme == "light") {
      ASSERT_TRUE(click(app, "#ai-storyboard-start"));
    }
    emit("ai://storyboard-progress", {{"chapterId", chapter["ok"]}, {"shots", 2}, {"done", false}});
    ASSERT_TRUE(holds(app, selected(panel + " .long-job-detail") + "?.textContent === '已拆出 2 镜…'"))
        << app.eval("return document.body.innerText;");
    EXPECT_EQ(app.eval("return " + selected(panel + " .el-progress__text") + " === null;"), true);
    screenshot(app, "wording-storyboard-progress-" + theme);

    emit("storyboard://image-progress",
         {{"shotId", 71}, {"index", 3}, {"total", 3}, {"phase", "done"}, {"ok", true}, {"error", ""}});
    emit("media://task-progress",
         {{"taskId", 501}, {"shotId", 71}, {"kind", "image"}, {"phase", "done"}, {"resultPath", ""}, {"error", ""}});
  }
}

// The editor reopens, after a restart, the chapter last open in that work.
TEST_F(WordingGui, TheEditorReopensTheChapterLastOpenInTheWork) {
  long long second = 0;
  std::string base;
  {
    AppProcess app(temp_.path());
    start(app);
    const Json work = call(app, "create_project", {{"input", {{"title", "夜航船"}, {"content_type", "novel"}}}});
    base = "#/works/" + std::to_string(work["ok"].get<long long>());
    call(app, "create_chapter", {{"input", {{"project_id", work["ok"]}, {"title", "第一章 渡口"}}}});
    second = call(app, "create_chapter", {{"input", {{"project_id", work["ok"]}, {"title", "第二章 夜渡"}}}})["ok"]
                 .get<long long>();
    app.eval("location.hash = " + Json(base + "/chapters").dump() + "; return true;");
    ASSERT_TRUE(holds(app, "document.querySelectorAll('[data-chapter-id]').length >= 2"));
    const std::string row = fmt::format("[data-chapter-id=\"{}\"]", second);
    ASSERT_TRUE(holds(app, selected(row)));
    app.eval(selected(row) + ".click(); return true;");
    ASSERT_TRUE(holds(app, "localStorage.getItem('quarnelle.lastChapter." +
                               std::to_string(work["ok"].get<long long>()) + "') === '" + std::to_string(second) +
                               "'"));
    // Quit as a person does, so the page's storage is written out.
    app.control({{"op", "tray"}, {"activate", "quit"}});
    ASSERT_TRUE(app.wait_exit().has_value());
  }
  AppProcess again(temp_.path());
  start(again);
  again.eval("location.hash = " + Json(base + "/chapters").dump() + "; return true;");
  const std::string active = fmt::format(".chapter-row.active[data-chapter-id=\"{}\"]", second);
  EXPECT_TRUE(holds(again, selected(active) + " !== null"))
      << again.eval("return " + selected(".chapter-row.active") + "?.dataset.chapterId ?? null;");
  screenshot(again, "wording-chapters-reopened-light");
}

// 分镜, 视频与配音, 成片 and 导出 each open, after a restart, on the chapter last
// chosen there in that work; before one was chosen, on the first chapter with
// shots (an imported novel's first chapter is a title line with none).
TEST_F(WordingGui, TheStripTabsEachReopenTheChapterLastChosenThere) {
  const std::vector<std::string> tabs = {"storyboard", "media", "film", "export"};
  std::string base;
  // The chapter the tab's picker shows once it has chosen one.
  auto shown_chapter = [&](AppProcess& app, const std::string& tab) {
    app.eval("location.hash = " + Json(base + "/" + tab).dump() + "; return true;");
    const std::string picked =
        selected("." + tab + "-page .chapter-strip .el-select__placeholder:not(.is-transparent)");
    holds(app, picked + " !== null");
    return app.eval("return " + picked + "?.textContent.trim() ?? null;");
  };
  {
    AppProcess app(temp_.path());
    start(app);
    const Json made = app.eval(R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const work = await ipc.invoke('create_project', { input: { title: '雨夜', content_type: 'novel' } });
      await ipc.invoke('create_chapter', { input: { project_id: work, title: '开头', content: '雨夜' } });
      for (const title of ['第一章 渡口', '第二章 夜渡', '第三章 峡口']) {
        const id = await ipc.invoke('create_chapter', { input: { project_id: work, title, content: title } });
        await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: id, replace: true,
            shots: [{ scene: title, shot_type: '中景', image_prompt: title }] });
      }
      return work;)JS");
    ASSERT_TRUE(made.is_number()) << made;
    base = "#/works/" + std::to_string(made.get<long long>());
    for (const auto& tab : tabs) EXPECT_EQ(shown_chapter(app, tab), "第一章 渡口") << tab;
    // A person picks a chapter on two of the tabs.
    for (const auto& [tab, title] : {std::pair{"media", "第二章 夜渡"}, std::pair{"export", "第三章 峡口"}}) {
      EXPECT_EQ(shown_chapter(app, tab), "第一章 渡口");
      ASSERT_TRUE(click(app, ".chapter-strip .el-select__wrapper"));
      ASSERT_TRUE(wait_until([&] {
        return app.eval(
                   "const items = [...document.querySelectorAll('.el-select-dropdown__item')]"
                   ".filter((li) => li.offsetParent !== null && li.textContent.trim() === " +
                   Json(title).dump() +
                   "); if (items.length === 0) return false; items.at(-1).click(); return true;") == true;
      }));
      EXPECT_EQ(shown_chapter(app, tab), title);
    }
    app.control({{"op", "tray"}, {"activate", "quit"}});
    ASSERT_TRUE(app.wait_exit().has_value());
  }
  AppProcess again(temp_.path());
  start(again);
  const std::map<std::string, std::string> expected = {
      {"storyboard", "第一章 渡口"}, {"media", "第二章 夜渡"}, {"film", "第一章 渡口"}, {"export", "第三章 峡口"}};
  for (const auto& tab : tabs) EXPECT_EQ(shown_chapter(again, tab), expected.at(tab)) << tab;
  shown_chapter(again, "media");
  screenshot(again, "wording-media-reopened-light");
}

}  // namespace
}  // namespace quarnelle::gui_test
