// The media, film and export tabs in the real window, used as a person uses
// them: fake chat, image, video and speech vendors on 127.0.0.1, Debian's
// ffmpeg for real pictures, clips, speech and the chapter film.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "gui_harness.h"
#include "keys.h"
#include "started_window.h"
#include "support/fake_vendor.h"

namespace quarnelle::gui_test {
namespace {

namespace fs = std::filesystem;
using testing::FakeVendor;

constexpr auto kMediaWait = std::chrono::milliseconds(240'000);

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Makes a media file with Debian's ffmpeg from a lavfi source; empty on failure.
std::string ffmpeg_made(const fs::path& dir, const std::string& name, const std::string& arguments) {
  const fs::path out = dir / name;
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y " + arguments + " '" + out.string() + "' </dev/null";
  if (std::system(command.c_str()) != 0) return "";
  return read_bytes(out);
}

class MediaGui : public ::testing::Test {
 protected:
  void SetUp() override {
    Xvfb::instance();
    const std::string picture =
        ffmpeg_made(files_.path(), "picture.png", "-f lavfi -i color=c=0x3366aa:s=640x360 -frames:v 1");
    const std::string clip = ffmpeg_made(
        files_.path(), "clip.mp4", "-f lavfi -i testsrc=size=640x360:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p");
    const std::string speech =
        ffmpeg_made(files_.path(), "speech.mp3", "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame");
    ASSERT_FALSE(picture.empty() || clip.empty() || speech.empty()) << "ffmpeg could not make the test media";
    vendor_.set_image(picture);
    vendor_.set_video(clip);
    vendor_.set_speech_audio(speech);
    vendor_.set_video_running_polls(1);
  }

  void start(AppProcess& app) { ASSERT_TRUE(started_with_window_and_page(app)); }

  // The four vendors, a work with one chapter, a speaking character without a
  // voice and a storyboard of two shots; answers {work, chapter, shots}.
  Json make_work(AppProcess& app) {
    const std::string script = R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const provider = (kind, path, model) => ipc.invoke('create_provider', { input: {
          name: kind + ' vendor', endpoint: BASE + path, model, kind, enabled: true, api_key: 'sk-' + kind } });
      await provider('chat', '/v1', 'fake-model');
      await provider('image', '/v1', 'img-model');
      await provider('video', '/api/v3', 'video-model');
      await provider('tts', '/v1', 'FunAudioLLM/CosyVoice2-0.5B');
      const work = await ipc.invoke('create_project', { input: { title: '夜航船', content_type: 'novel' } });
      const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 起航',
          content: '夜里，林舟把船推离码头。' } });
      await ipc.invoke('create_character', { input: { project_id: work, name: '林舟' } });
      const draft = (scene, extra) => Object.assign({ scene, shot_type: '中景', visual_kind: '', characters: [], action: '',
          dialogue: '', narration: '', emotion: '', camera: '', angle: '', composition: '', lens: '', lighting: '',
          speaker: '', image_prompt: scene + '，电影感', negative_prompt: '' }, extra);
      const shots = await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true,
          shots: [draft('码头夜色', { narration: '夜色压着江面。' }),
                  draft('船头', { characters: ['林舟'], speaker: '林舟', dialogue: '走吧，天亮前要过峡口。' })] });
      await ipc.invoke('generate_chapter_images', { chapterId: chapter });
      return { work, chapter, shots: shots.map((s) => s.id) };)JS";
    return app.eval("const BASE = " + Json(vendor_.url()).dump() + ";" + script);
  }

  // A work whose first chapter has three shots, each with a picture, a clip and
  // speech, and a film, and whose second chapter is empty; answers {work,
  // films: the first chapter's film states}.
  Json make_full_and_empty_chapters(AppProcess& app) {
    const std::string script = R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const provider = (kind, path, model) => ipc.invoke('create_provider', { input: {
          name: kind + ' vendor', endpoint: BASE + path, model, kind, enabled: true, api_key: 'sk-' + kind } });
      await provider('chat', '/v1', 'fake-model');
      await provider('image', '/v1', 'img-model');
      await provider('video', '/api/v3', 'video-model');
      await provider('tts', '/v1', 'FunAudioLLM/CosyVoice2-0.5B');
      const work = await ipc.invoke('create_project', { input: { title: '归港', content_type: 'novel' } });
      const full = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章 三个镜头',
          content: '清晨，渔船回港。' } });
      const empty = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第二章 空白', content: '' } });
      const draft = (scene, narration) => ({ scene, shot_type: '中景', visual_kind: '', characters: [], action: '',
          dialogue: '', narration, emotion: '', camera: '', angle: '', composition: '', lens: '', lighting: '',
          speaker: '', image_prompt: scene + '，电影感', negative_prompt: '' });
      await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: full, replace: true,
          shots: [draft('港口晨雾', '雾还没散。'), draft('船靠岸', '缆绳抛上码头。'), draft('鱼市', '人声渐起。')] });
      await ipc.invoke('generate_chapter_images', { chapterId: full });
      await ipc.invoke('generate_chapter_videos', { chapterId: full, linkNext: false, overwrite: false });
      await ipc.invoke('generate_chapter_audios', { chapterId: full, allowUnconfigured: true, overwrite: false });
      await ipc.invoke('generate_chapter_film', { projectId: work, chapterId: full, transition: 'fade', transitionSecs: 0.3 });
      return { work, films: (await ipc.invoke('list_film_tasks', { chapterId: full })).map((f) => f.status) };)JS";
    return app.eval("const BASE = " + Json(vendor_.url()).dump() + ";" + script);
  }

  // Starts the program on a work made by make_full_and_empty_chapters, shown
  // in light on its overview; `work` is its id.
  void start_on_full_and_empty_chapters(AppProcess& app, std::string& work) {
    start(app);
    const Json made = make_full_and_empty_chapters(app);
    ASSERT_TRUE(made.is_object() && made["films"] == Json::array({"done"})) << made;
    work = std::to_string(made["work"].get<long long>());
    ASSERT_TRUE(reload_in(app, "light", work));
  }

  // Picks the chapter titled `title` in the chapter picker, as a person does.
  static bool choose_chapter(AppProcess& app, const std::string& title) {
    if (!click(app, ".chapter-strip .el-select__wrapper")) return false;
    return wait_until([&] {
      return app.eval(
                 "const items = [...document.querySelectorAll('.el-select-dropdown__item')]"
                 ".filter((li) => li.offsetParent !== null && li.textContent.trim() === " +
                 Json(title).dump() +
                 "); if (items.length === 0) return false; items[items.length - 1].click(); return true;") == true;
    });
  }

  // Presses play on the preview `selector` and, once it plays, reads its
  // position twice half a second apart: {state, t0, t1, address, players (the
  // page's players), elements (media elements in the document)} or {state,
  // text} when it does not play.
  static Json play_and_watch(AppProcess& app, const std::string& selector) {
    return app.eval("const root = document.querySelector(" + Json(selector).dump() + R"JS();
      if (!root) return { state: 'missing' };
      root.querySelector('[data-play]')?.click();
      const deadline = Date.now() + 30000;
      while (!['playing', 'failed'].includes(root.dataset.playerState) && Date.now() < deadline)
        await new Promise((r) => setTimeout(r, 50));
      const player = root.querySelector('[data-player]');
      if (root.dataset.playerState !== 'playing' || !player) return { state: root.dataset.playerState, text: root.innerText };
      const t0 = Number(player.dataset.time);
      await new Promise((r) => setTimeout(r, 600));
      return { state: 'playing', t0, t1: Number(player.dataset.time), address: player.dataset.address,
               players: document.querySelectorAll('[data-player]').length,
               elements: document.querySelectorAll('video, audio').length };)JS");
  }

  // A preview plays: its position moves, streamed from the program's
  // loopback listener (no copy of the file in the page), one player in the
  // page and its element kept out of the document.
  static void expect_played(const Json& watched, const std::string& what) {
    ASSERT_TRUE(watched.is_object()) << what << ": " << watched;
    EXPECT_EQ(watched["state"], "playing") << what << ": " << watched;
    if (watched["state"] != "playing") return;
    EXPECT_GT(watched["t1"].get<double>(), watched["t0"].get<double>()) << what << ": " << watched;
    EXPECT_TRUE(watched["address"].get<std::string>().starts_with("http://127.0.0.1:")) << what << ": " << watched;
    EXPECT_EQ(watched["players"], 1) << what << ": " << watched;
    EXPECT_EQ(watched["elements"], 0) << what << ": " << watched;
  }

  // Opens a work tab by clicking it, and waits for its page.
  static bool open_tab(AppProcess& app, const std::string& tab, const std::string& page_id) {
    const Json clicked = app.eval("const a = document.querySelector(\"a[data-tab='" + tab +
                                  "']\"); if (!a) return false; a.click(); return true;");
    if (clicked != true) return false;
    return wait_until([&] { return app.eval("return document.getElementById('" + page_id + "') !== null;") == true; });
  }

  // Waits for the button: a tab's panels appear once its chapter is read,
  // which on a busy machine comes after the page itself.
  static bool click(AppProcess& app, const std::string& selector) {
    return wait_until([&] {
      return app.eval("const el = document.querySelector(" + Json(selector).dump() +
                      "); if (!el || el.disabled) return false; el.click(); return true;") == true;
    });
  }

  static bool shown(AppProcess& app, const std::string& selector, std::chrono::milliseconds limit = kLongWait) {
    return wait_until(
        [&] { return app.eval("return document.querySelector(" + Json(selector).dump() + ") !== null;") == true; },
        limit);
  }

  void screenshot(AppProcess& app, const std::string& name) {
    app.eval("await new Promise((r) => setTimeout(r, 300)); return true;");
    auto window = find_x_window("Quarnelle", app.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, fs::path(GUI_ARTIFACT_DIR) / (name + ".png")));
  }

  // Reloads the page in `theme` on the work's overview.
  static bool reload_in(AppProcess& app, const std::string& theme, const std::string& work) {
    app.eval("localStorage.setItem('quarnelle.theme', '" + theme +
             "'); window.__oldPage = true; location.hash = '#/works/" + work +
             "/overview'; setTimeout(() => location.reload(), 0); return true;");
    return wait_until([&] {
      return app.eval("return window.__oldPage === undefined && document.documentElement.dataset.theme === '" + theme +
                      "' && document.querySelector(\"a[data-tab='media']\") !== null;") == true;
    });
  }

  TempDir temp_;
  TempDir files_;
  FakeVendor vendor_;
};

TEST_F(MediaGui, AChapterGoesFromPicturesToClipsSpeechFilmAndAJianyingDraft) {
  AppProcess app(temp_.path());
  start(app);
  const Json made = make_work(app);
  ASSERT_TRUE(made.is_object() && made["shots"].size() == 2) << made;
  const std::string work = std::to_string(made["work"].get<long long>());
  ASSERT_TRUE(reload_in(app, "light", work));

  // 视频与配音: both shots show their picture; the whole chapter gets clips.
  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('.shot-media img.shot-picture').length;") == 2;
  })) << app.eval("return document.getElementById('media-page').innerText;");
  ASSERT_TRUE(click(app, "#chapter-videos"));
  ASSERT_TRUE(wait_until(
      [&] { return app.eval("return document.querySelectorAll(\".shot-media[data-has-clip='true']\").length;") == 2; },
      kMediaWait))
      << app.eval("return document.getElementById('media-page').innerText;");
  EXPECT_EQ(
      app.eval("return document.querySelectorAll(\"#task-center tr[data-kind='video'][data-status='done']\").length;"),
      2);
  // Each clip is read through the media scheme, and no player exists until a
  // person plays one.
  EXPECT_EQ(
      app.eval(
          "return Array.from(document.querySelectorAll('[data-clip]')).every((v) => v.dataset.src.startsWith('asset:'));"),
      true);
  EXPECT_EQ(app.eval("return document.querySelectorAll('video, audio').length;"), 0);

  // The speaking character has no voice: the page says so and offers the
  // default voice, which finishes the chapter's speech.
  ASSERT_TRUE(click(app, "#chapter-audios"));
  ASSERT_TRUE(shown(app, "[data-voice-missing]"))
      << app.eval("return document.getElementById('media-page').innerText;");
  EXPECT_NE(
      app.eval("return document.querySelector('[data-voice-missing]').innerText;").get<std::string>().find("林舟"),
      std::string::npos);
  ASSERT_TRUE(click(app, "#chapter-audios-default"));
  ASSERT_TRUE(wait_until(
      [&] { return app.eval("return document.querySelectorAll(\".shot-media[data-has-audio='true']\").length;") == 2; },
      kMediaWait))
      << app.eval("return document.getElementById('media-page').innerText;");
  screenshot(app, "work-media-done-light");

  // 成片: the chapter film, played in the page.
  ASSERT_TRUE(open_tab(app, "film", "film-page"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("const b = document.getElementById('make-film'); return b !== null && !b.disabled;") == true;
  }));
  ASSERT_TRUE(click(app, "#make-film"));
  ASSERT_TRUE(shown(app, "#chapter-film-video", kMediaWait))
      << app.eval("return document.getElementById('film-page').innerText;");
  EXPECT_TRUE(app.eval("return document.getElementById('chapter-film-video').dataset.src;")
                  .get<std::string>()
                  .starts_with("asset:"));
  // The page reads the film through the media scheme in parts, as a player
  // does: a byte range is answered with just those bytes of an MP4.
  const Json part = app.eval(R"JS(
    const src = document.getElementById('chapter-film-video').dataset.src;
    const answer = await fetch(src, { headers: { Range: 'bytes=0-99' } });
    const bytes = new Uint8Array(await answer.arrayBuffer());
    return { status: answer.status, length: bytes.length,
             box: String.fromCharCode(...bytes.slice(4, 8)), range: answer.headers.get('Content-Range') };)JS");
  EXPECT_EQ(part["status"], 206) << part;
  EXPECT_EQ(part["length"], 100) << part;
  EXPECT_EQ(part["box"], "ftyp") << part;
  EXPECT_TRUE(part["range"].is_string() && part["range"].get<std::string>().starts_with("bytes 0-99/")) << part;
  expect_played(play_and_watch(app, "#chapter-film-video"), "film");
  screenshot(app, "work-film-done-light");

  // 导出: the drafts folder is chosen here, the draft is written into it.
  const TempDir drafts;
  ASSERT_TRUE(open_tab(app, "export", "export-page"));
  EXPECT_EQ(app.control(Json{{"op", "dialog"}, {"answer", Json::array({drafts.path().string()})}}),
            (Json{{"ok", true}}));
  ASSERT_TRUE(click(app, "#jianying-choose-dir"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelector('[data-drafts-dir]').textContent;") == drafts.path().string();
  }));
  ASSERT_TRUE(click(app, "#jianying-export"));
  ASSERT_TRUE(shown(app, "[data-jianying-result]", kMediaWait))
      << app.eval("return document.getElementById('export-page').innerText;");
  const fs::path draft = app.eval("return document.querySelector('[data-draft-path]').textContent;").get<std::string>();
  EXPECT_EQ(draft.parent_path(), drafts.path());
  EXPECT_TRUE(fs::is_regular_file(draft / "draft_content.json")) << draft;
  EXPECT_TRUE(fs::is_regular_file(draft / "draft_meta_info.json")) << draft;
  screenshot(app, "work-export-done-light");

  // Each tab in dark as well.
  ASSERT_TRUE(reload_in(app, "dark", work));
  for (const auto& [tab, page] : {std::pair{"media", "media-page"}, {"film", "film-page"}, {"export", "export-page"}}) {
    ASSERT_TRUE(open_tab(app, tab, page));
    app.eval("await new Promise((r) => setTimeout(r, 700)); return true;");
    screenshot(app, std::string("work-") + tab + "-done-dark");
  }
}

// A video task an earlier run left running is polled again at start-up; the
// task list shows it and follows it to its clip without a refresh.
TEST_F(MediaGui, AVideoTaskResumedAtStartUpAppearsInTheTaskListAndEnds) {
  Json made;
  {
    AppProcess first(temp_.path());
    start(first);
    made = make_work(first);
    ASSERT_TRUE(made.is_object() && made["shots"].size() == 2) << made;
    first.kill_now();
  }
  const long long shot = made["shots"][0].get<long long>();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((temp_.path() / "data" / "com.quarnelle.app" / "app.db").c_str(), &db,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    const std::string sql =
        "INSERT INTO media_task (shot_id, kind, provider_id, external_task_id, status) "
        "SELECT " +
        std::to_string(shot) + ", 'video', id, 'ark-left-over', 'running' FROM api_provider WHERE kind = 'video';";
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  }
  vendor_.set_video_running_polls(3);
  AppProcess app(temp_.path());
  start(app);
  const std::string work = std::to_string(made["work"].get<long long>());
  ASSERT_TRUE(reload_in(app, "light", work));
  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(shown(app, "#task-center tr[data-kind='video']"))
      << app.eval("return document.getElementById('media-page').innerText;");
  screenshot(app, "work-media-resumed-light");
  ASSERT_TRUE(wait_until(
      [&] {
        return app.eval("return document.querySelector(\"#task-center tr[data-kind='video']\").dataset.status;") ==
               "done";
      },
      kMediaWait))
      << app.eval("return document.getElementById('task-center').innerText;");
  EXPECT_TRUE(wait_until([&] {
    return app.eval("return document.querySelector(\".shot-media[data-shot-id='" + std::to_string(shot) +
                    "']\").dataset.hasClip;") == "true";
  }));
  EXPECT_GE(vendor_.video_queries("ark-left-over"), 1);
}

// Returning to a chapter whose shots have pictures, clips and speech, on both
// tabs that play media, keeps the program alive and its page answering; a
// preview that was just started goes with the chapter it belongs to.
TEST_F(MediaGui, SwitchingChaptersBackToOneWithMediaKeepsTheWindowAlive) {
  AppProcess app(temp_.path());
  std::string work;
  ASSERT_NO_FATAL_FAILURE(start_on_full_and_empty_chapters(app, work));
  for (const auto& [tab, page, preview] :
       {std::tuple{"media", "media-page", "[data-clip]"}, {"film", "film-page", "#chapter-film-video"}}) {
    ASSERT_TRUE(open_tab(app, tab, page));
    for (int round = 1; round <= 10; ++round) {
      for (const char* title : {"第二章 空白", "第一章 三个镜头"}) {
        ASSERT_TRUE(choose_chapter(app, title)) << tab << " round " << round << " " << title << "\n" << app.log();
        app.eval("await new Promise((r) => setTimeout(r, 500)); return true;");
        ASSERT_TRUE(app.running()) << tab << " round " << round << " " << title << "\n" << app.log();
        ASSERT_EQ(app.eval("return document.getElementById('" + std::string(page) + "') !== null;"), true)
            << tab << " round " << round << "\n"
            << app.log();
      }
      // The chapter's media shows without a player; one started now is torn
      // down by the next switch while it loads.
      ASSERT_TRUE(shown(app, preview)) << tab << " round " << round;
      EXPECT_EQ(app.eval("return document.querySelectorAll('[data-player]').length;"), 0) << tab << " round " << round;
      ASSERT_TRUE(click(app, std::string(preview) + " [data-play]")) << tab << " round " << round;
    }
    // A preview that plays goes with its chapter too.
    expect_played(play_and_watch(app, preview), tab);
    ASSERT_TRUE(choose_chapter(app, "第二章 空白"));
    app.eval("await new Promise((r) => setTimeout(r, 3000)); return true;");
    ASSERT_TRUE(app.running()) << tab << "\n" << app.log();
    EXPECT_EQ(app.eval("return document.querySelectorAll('[data-player]').length;"), 0) << tab;
    ASSERT_TRUE(choose_chapter(app, "第一章 三个镜头"));
  }
}

// How many threads of the program's web process are the GPU compositor's
// (WebKit names them ThreadedCompositor; the kernel keeps the last 15 bytes).
int compositor_threads(AppProcess& app) {
  int count = 0;
  for (const pid_t web : processes_named(app.pid(), "WebKitWebProces")) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(web) / "task", ec)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.find("Compositor") != std::string::npos) ++count;
    }
  }
  return count;
}

// Whether the window paints what the page shows now: the page puts a square
// of a colour of its own in a corner, the window's picture must come to hold
// it, and the picture is more than one colour. `name` is the screenshot kept
// when `keep` or when it fails.
::testing::AssertionResult window_paints(AppProcess& app, int mark, const std::string& name, bool keep) {
  const unsigned char red = 251, green = static_cast<unsigned char>(mark % 256),
                      blue = static_cast<unsigned char>(3 + mark / 256);
  const Json placed = app.eval(
      "let m = document.getElementById('paint-mark'); if (!m) { m = document.createElement('div'); m.id = 'paint-mark';"
      " m.style.cssText = 'position:fixed;left:0;bottom:0;width:24px;height:24px;z-index:100000;pointer-events:none';"
      " document.body.appendChild(m); } m.style.background = 'rgb(" +
      std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) + ")'; return true;");
  if (placed != true) return ::testing::AssertionFailure() << "the page does not answer: " << placed;
  const auto window = find_x_window("Quarnelle", app.pid());
  if (!window) return ::testing::AssertionFailure() << "no window";
  std::optional<WindowPicture> picture;
  const bool painted = wait_until(
      [&] {
        picture = capture_window(*window);
        return picture && picture->holds(red, green, blue);
      },
      10s);
  if (picture && (keep || !painted)) save_picture(*picture, fs::path(GUI_ARTIFACT_DIR) / (name + ".png"));
  app.eval("document.getElementById('paint-mark')?.remove(); return true;");
  if (!painted)
    return ::testing::AssertionFailure() << "the window did not paint the page's new frame (" << name << ")";
  if (const std::size_t colours = picture->colours(16); colours < 16)
    return ::testing::AssertionFailure() << "the window is " << colours << " colours (" << name << ")";
  return ::testing::AssertionSuccess();
}

// The chapter picker opened while a clip or the film plays, or just as it
// ends, once stopped the window painting for good (the page went on behind
// a window of one colour). 20 times on each tab: play to the last moment,
// switch the chapter as it ends, switch back; after every switch the window
// paints the page and the page answers.
TEST_F(MediaGui, TheWindowPaintsAfterEveryChapterSwitchAsAPlayingClipEnds) {
  AppProcess app(temp_.path());
  std::string work;
  ASSERT_NO_FATAL_FAILURE(start_on_full_and_empty_chapters(app, work));
  int mark = 0;
  for (const auto& [tab, page, preview] : {std::tuple{"media", "media-page", ".shot-media:nth-of-type(2) [data-clip]"},
                                           {"film", "film-page", "#chapter-film-video"}}) {
    ASSERT_TRUE(open_tab(app, tab, page));
    for (int series = 1; series <= 20; ++series) {
      SCOPED_TRACE(std::string(tab) + " series " + std::to_string(series));
      ASSERT_TRUE(shown(app, std::string(preview) + " [data-play]"));
      // Played from a second before its end; the switch comes just before
      // the end (even series) or as it ends (odd ones).
      const Json ending = app.eval("const root = document.querySelector(" + Json(preview).dump() + R"JS();
        const early = )JS" + std::string(series % 2 == 0 ? "0.3" : "0") +
                                   R"JS(;
        root.querySelector('[data-play]').click();
        const deadline = Date.now() + 30000;
        const wait = async (ok) => { while (!ok() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10)); return ok(); };
        if (!(await wait(() => root.dataset.playerState === 'playing'))) return { state: root.dataset.playerState };
        const player = root.querySelector('[data-player]');
        const duration = Number(player.dataset.duration);
        const position = player.querySelector('[data-position]');
        position.value = String(Math.max(0, duration - 1));
        position.dispatchEvent(new Event('input'));
        await wait(() => root.dataset.playerState === 'ended' ||
                         (early > 0 && Number(player.dataset.time) >= duration - early));
        return { state: root.dataset.playerState, time: Number(player.dataset.time), duration };)JS");
      ASSERT_TRUE(ending.is_object() && (ending["state"] == "playing" || ending["state"] == "ended")) << ending;
      ASSERT_TRUE(choose_chapter(app, "第二章 空白"));
      const std::string shot = std::string("chapter-switch-") + tab + "-" + std::to_string(series);
      ASSERT_TRUE(window_paints(app, ++mark, shot + "-away", series == 1)) << ending;
      ASSERT_TRUE(choose_chapter(app, "第一章 三个镜头"));
      ASSERT_TRUE(shown(app, preview, 30s))
          << app.eval("return document.getElementById('" + std::string(page) + "').innerText;");
      ASSERT_TRUE(window_paints(app, ++mark, shot + "-back", series == 1)) << ending;
    }
    EXPECT_EQ(app.eval("return document.querySelectorAll('video, audio').length;"), 0) << tab;
  }
  ASSERT_TRUE(app.running()) << app.log();
}

// A clip of 500 MiB is streamed, never read into the page: it plays, the
// page draws its frames while the player starts (never a second without one;
// read in one piece it held the page up for half a minute) and the web
// process never grows by anything near the file's size. How quickly it
// starts is bench_media_stream's; the figures are printed.
TEST_F(MediaGui, AClipOf500MibIsStreamedWithoutThePageMissingASecond) {
  const fs::path big = files_.path() / "big.mp4";
  {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "testsrc2=size=1280x720:rate=30:duration=8 -vf noise=alls=100:allf=t -c:v libx264 "
        "-preset ultrafast -qp 0 -movflags +faststart '" +
        big.string() + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Filled up to 500 MiB with a free box at its end, which a player skips.
    constexpr std::uintmax_t kSize = 500ull * 1024 * 1024;
    const std::uintmax_t made = fs::file_size(big);
    ASSERT_LT(made + 8, kSize);
    const std::uintmax_t rest = kSize - made;
    std::ofstream out(big, std::ios::binary | std::ios::app);
    const unsigned char head[8] = {static_cast<unsigned char>(rest >> 24),
                                   static_cast<unsigned char>(rest >> 16),
                                   static_cast<unsigned char>(rest >> 8),
                                   static_cast<unsigned char>(rest),
                                   'f',
                                   'r',
                                   'e',
                                   'e'};
    out.write(reinterpret_cast<const char*>(head), 8);
    const std::string zeros(1 << 20, '\0');
    for (std::uintmax_t left = rest - 8; left > 0;) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uintmax_t>(left, zeros.size()));
      out.write(zeros.data(), static_cast<std::streamsize>(step));
      left -= step;
    }
    out.close();
    ASSERT_EQ(fs::file_size(big), kSize);
  }
  AppProcess app(temp_.path());
  start(app);
  const Json made = app.eval("const BIG = " + Json(big.string()).dump() + R"JS(;
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '长镜头', content_type: 'novel' } });
    const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章', content: '长夜。' } });
    const shots = await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true,
        shots: [{ scene: '长夜', shot_type: '远景', visual_kind: '', characters: [], action: '', dialogue: '',
                  narration: '夜很长。', emotion: '', camera: '', angle: '', composition: '', lens: '', lighting: '',
                  speaker: '', image_prompt: '长夜', negative_prompt: '' }] });
    await ipc.invoke('import_shot_video', { shotId: shots[0].id, srcPath: BIG });
    return { work };)JS");
  ASSERT_TRUE(made.is_object() && made.contains("work")) << made;
  const std::string work = std::to_string(made["work"].get<long long>());
  ASSERT_TRUE(reload_in(app, "light", work));
  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(shown(app, "[data-clip] [data-play]"));
  // The page counts the longest time between two of its frames while the
  // file is read (the preview says 正在载入; a stream has no such phase) and
  // while its player starts.
  const auto web_mib = [&] {
    const auto web = processes_named(app.pid(), "WebKitWebProces");
    return web.empty() ? 0.0 : static_cast<double>(proc_status_number(web.front(), "VmRSS:")) / 1024;
  };
  const double web_before = web_mib();
  double web_most = web_before;
  const Json clicked = app.eval(R"JS(
    const root = document.querySelector('[data-clip]');
    const watch = { last: performance.now(), reading: 0, starting: 0, running: true, began: performance.now(), read: 0 };
    const frame = (now) => {
      const phase = root.dataset.playerState === 'loading' ? 'reading' : 'starting';
      if (phase === 'starting' && !watch.read) {
        watch.read = now - watch.began;
        watch.address = root.querySelector('[data-player]')?.dataset.address ?? '';
      }
      watch[phase] = Math.max(watch[phase], now - watch.last);
      watch.last = now;
      if (watch.running) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.frameWatch = watch;
    root.querySelector('[data-play]').click();
    return true;)JS");
  ASSERT_EQ(clicked, true);
  EXPECT_TRUE(wait_until(
      [&] {
        web_most = std::max(web_most, web_mib());
        return app.eval("return document.querySelector('[data-clip]').dataset.playerState;") != "loading";
      },
      kMediaWait));
  const Json read = app.eval(R"JS(
    await new Promise((r) => setTimeout(r, 500));
    const watch = window.frameWatch;
    return { read: watch.read, reading: watch.reading, address: watch.address ?? '' };)JS");
  ASSERT_TRUE(read.is_object()) << read;
  EXPECT_TRUE(read["address"].get<std::string>().starts_with("http://127.0.0.1:")) << read;
  EXPECT_LT(read["reading"].get<double>(), 1000.0) << read;
  std::cout << "500 MiB clip: handed to the player after " << read["read"] << " ms\n";
  EXPECT_TRUE(wait_until(
      [&] {
        web_most = std::max(web_most, web_mib());
        const Json state = app.eval("return document.querySelector('[data-clip]').dataset.playerState;");
        return state == "playing" || state == "failed";
      },
      90s));
  // A second of playing, the process watched all along.
  for (int i = 0; i < 10; ++i) {
    web_most = std::max(web_most, web_mib());
    std::this_thread::sleep_for(100ms);
  }
  const Json started = app.eval(R"JS(
    window.frameWatch.running = false;
    return { state: document.querySelector('[data-clip]').dataset.playerState,
             time: Number(document.querySelector('[data-clip] [data-player]')?.dataset.time ?? 0),
             after: performance.now() - window.frameWatch.began, starting: window.frameWatch.starting };)JS");
  std::cout << "500 MiB clip: the player is " << started["state"] << " after " << started["after"]
            << " ms, longest time without a frame while it started " << started["starting"] << " ms, web process +"
            << web_most - web_before << " MiB\n";
  EXPECT_EQ(started["state"], "playing") << started;
  EXPECT_GT(started["time"].get<double>(), 0) << started;
  EXPECT_LT(started["starting"].get<double>(), 1000.0) << started;
  // Streamed, not copied: the web process never holds the file.
  EXPECT_LT(web_most - web_before, 250.0);
  screenshot(app, "work-media-big-clip-light");
}

// A shot's clip, its speech and the chapter film play in the window; a file
// the window cannot play is said so in words, with what works instead.
TEST_F(MediaGui, AClipSpeechAndTheFilmPlayInTheWindow) {
  AppProcess app(temp_.path());
  std::string work;
  ASSERT_NO_FATAL_FAILURE(start_on_full_and_empty_chapters(app, work));

  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(wait_until([&] {
    return app.eval("return document.querySelectorAll('.shot-media [data-clip] img').length;") == 3;
  })) << app.eval("return document.getElementById('media-page').innerText;");
  expect_played(play_and_watch(app, ".shot-media:nth-of-type(1) [data-clip]"), "clip");
  // A playing clip leaves the page painted on the CPU: the web process has
  // no compositor thread, so no layer can meet a composited video.
  EXPECT_EQ(compositor_threads(app), 0);
  screenshot(app, "work-media-playing-light");
  // Starting the speech releases the clip: one player in the page.
  expect_played(play_and_watch(app, ".shot-media:nth-of-type(1) [data-audio]"), "speech");
  EXPECT_EQ(app.eval("return document.querySelector('.shot-media:nth-of-type(1) [data-clip]').dataset.playerState;"),
            "idle");

  // A clip whose file was damaged after it was made: said to be damaged, not
  // of a kind this machine cannot play.
  const Json address = app.eval("return document.querySelector('.shot-media:nth-of-type(3) [data-clip]').dataset.src;");
  ASSERT_TRUE(address.is_string()) << address;
  const Json on_disk = app.eval("return decodeURIComponent(new URL(" + address.dump() + ").pathname.slice(1));");
  ASSERT_TRUE(on_disk.is_string() && fs::is_regular_file(on_disk.get<std::string>())) << on_disk;
  {
    std::ofstream damaged(on_disk.get<std::string>(), std::ios::binary | std::ios::trunc);
    damaged << std::string(4096, 'x');
  }
  const Json refused = play_and_watch(app, ".shot-media:nth-of-type(3) [data-clip]");
  EXPECT_EQ(refused["state"], "failed") << refused;
  const std::string said = refused.value("text", "");
  EXPECT_NE(said.find("这个视频的文件已损坏或不完整"), std::string::npos) << said;
  EXPECT_NE(said.find("可以重新导入或重新生成这个视频"), std::string::npos) << said;
  EXPECT_EQ(said.find("解码组件"), std::string::npos) << said;
  EXPECT_NE(said.find("另存为"), std::string::npos) << said;
  EXPECT_NE(said.find("打开文件夹"), std::string::npos) << said;
  EXPECT_EQ(said.find("Error"), std::string::npos) << said;
  EXPECT_EQ(app.eval("return document.querySelectorAll('[data-player]').length;"), 0);
  app.eval("document.querySelector('.shot-media:nth-of-type(3)').scrollIntoView(); return true;");
  screenshot(app, "work-media-unplayable-light");

  ASSERT_TRUE(open_tab(app, "film", "film-page"));
  ASSERT_TRUE(shown(app, "#chapter-film-video [data-play]"));
  expect_played(play_and_watch(app, "#chapter-film-video"), "film");
  EXPECT_EQ(compositor_threads(app), 0);
  // Its sound goes to the sound server, as on a desktop.
  EXPECT_GE(SoundServer::instance().playing_streams(), 1);
  screenshot(app, "work-film-playing-light");

  ASSERT_TRUE(reload_in(app, "dark", work));
  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(shown(app, ".shot-media:nth-of-type(3) [data-clip] [data-play]"));
  expect_played(play_and_watch(app, ".shot-media:nth-of-type(2) [data-clip]"), "clip in dark");
  expect_played(play_and_watch(app, ".shot-media:nth-of-type(2) [data-audio]"), "speech in dark");
  app.eval("document.querySelector('.shot-media:nth-of-type(2)').scrollIntoView(); return true;");
  screenshot(app, "work-media-playing-dark");
  EXPECT_EQ(play_and_watch(app, ".shot-media:nth-of-type(3) [data-clip]")["state"], "failed");
  app.eval("document.querySelector('.shot-media:nth-of-type(3)').scrollIntoView(); return true;");
  screenshot(app, "work-media-unplayable-dark");
  ASSERT_TRUE(open_tab(app, "film", "film-page"));
  ASSERT_TRUE(shown(app, "#chapter-film-video [data-play]"));
  app.eval("await new Promise((r) => setTimeout(r, 700)); return true;");
  screenshot(app, "work-film-ready-dark");
}

// The film shows its first frame before it plays; playing, 全屏 and F fill
// the window with it and Escape returns; the position slider's keys move by
// 5 s, a tenth of the length and to the ends; and the canvas holds the pixels
// of its box, not of the film.
TEST_F(MediaGui, TheFilmShowsItsFirstFrameFillsTheScreenAndItsSliderMovesBySeconds) {
  AppProcess app(temp_.path());
  std::string work;
  ASSERT_NO_FATAL_FAILURE(start_on_full_and_empty_chapters(app, work));
  ASSERT_TRUE(open_tab(app, "film", "film-page"));
  ASSERT_TRUE(shown(app, "#chapter-film-video [data-first-frame='true']", 60s))
      << app.eval("return document.getElementById('chapter-film-video').outerHTML;");
  // The first frame of the test picture, not the grey box: many colours.
  const Json colours = app.eval(R"JS(
    const canvas = document.querySelector('#chapter-film-video [data-first-frame]');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4 * 97) seen.add((data[i] >> 4) * 256 + (data[i + 1] >> 4) * 16 + (data[i + 2] >> 4));
    return seen.size;)JS");
  EXPECT_GT(colours.get<int>(), 8) << colours;
  screenshot(app, "work-film-first-frame-light");

  expect_played(play_and_watch(app, "#chapter-film-video"), "film");
  const auto window = find_x_window("Quarnelle", app.pid());
  ASSERT_TRUE(window.has_value());
  const std::string film = "document.querySelector('#chapter-film-video [data-player]')";
  const auto full_screen = [&] {
    return app.eval("const player = " + film + R"JS(; if (!player) return 'gone';
      const box = player.getBoundingClientRect();
      const fills = box.left <= 0 && box.top <= 0 && box.width >= innerWidth - 1 && box.height >= innerHeight - 1;
      return player.dataset.fullScreen === 'true' && fills ? 'full' : 'box';)JS");
  };
  ASSERT_TRUE(click(app, "#chapter-film-video [data-full-screen-toggle]"));
  EXPECT_TRUE(wait_until([&] { return full_screen() == "full"; }, 10s)) << full_screen();
  // The canvas holds its box times the pixel ratio, however large the film.
  const Json canvas = app.eval(R"JS(
    await new Promise((r) => setTimeout(r, 300));
    const c = document.querySelector('#chapter-film-video canvas.media-preview-picture');
    return { width: c.width, height: c.height, want: Math.round(c.clientWidth * devicePixelRatio),
             wantHeight: Math.round(c.clientHeight * devicePixelRatio) };)JS");
  EXPECT_EQ(canvas["width"], canvas["want"]) << canvas;
  EXPECT_EQ(canvas["height"], canvas["wantHeight"]) << canvas;
  screenshot(app, "work-film-full-screen-light");
  ASSERT_TRUE(press_key(*window, "Escape"));
  EXPECT_TRUE(wait_until([&] { return full_screen() == "box"; }, 10s)) << full_screen();
  app.eval(film + ".querySelector('[data-position]').focus(); return true;");
  ASSERT_TRUE(press_key(*window, "f"));
  EXPECT_TRUE(wait_until([&] { return full_screen() == "full"; }, 10s)) << full_screen();
  ASSERT_TRUE(press_key(*window, "f"));
  EXPECT_TRUE(wait_until([&] { return full_screen() == "box"; }, 10s)) << full_screen();

  // Paused at the start, the keys move the position as the slider pattern has it.
  app.eval(film + R"JS(.querySelector('[data-toggle]').click();
    await new Promise((r) => setTimeout(r, 300));
    const position = )JS" +
           film + R"JS(.querySelector('[data-position]');
    position.value = '0';
    position.dispatchEvent(new Event('input'));
    position.focus();
    return true;)JS");
  const auto position = [&] { return app.eval("return Number(" + film + ".dataset.time);").get<double>(); };
  const double length = app.eval("return Number(" + film + ".dataset.duration);").get<double>();
  ASSERT_GT(length, 2.0);
  const auto within = [&](double to) { return std::clamp(to, 0.0, length); };
  struct Step {
    const char* key;
    double to;
  };
  for (const auto& [key, to] :
       {Step{"Page_Up", length * 0.1}, Step{"Right", within(length * 0.1 + 5)}, Step{"End", length},
        Step{"Left", within(length - 5)}, Step{"Page_Down", within(length - 5 - length * 0.1)}, Step{"Home", 0},
        Step{"Up", within(5)}, Step{"Down", 0}}) {
    ASSERT_TRUE(press_key(*window, key)) << key;
    EXPECT_TRUE(wait_until([&] { return std::abs(position() - to) < 0.06; }, 5s))
        << key << ": at " << position() << ", not " << to;
  }
  ASSERT_TRUE(app.running()) << app.log();
}

// A clip of 8192×8192 pixels plays in a canvas the size of its box, not of
// the clip (canvases of its size, 256 MiB each, took the web process up by
// 1.4–1.5 GB). What the window's decoder holds for such frames (one per
// decoding thread, 96 MiB each) is the engine's, and printed.
TEST_F(MediaGui, AnEightKClipPlaysInACanvasOfItsBox) {
  const fs::path huge = files_.path() / "huge.mp4";
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=8192x8192:rate=5 -t 2 "
                         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                         huge.string() + "' </dev/null")
                            .c_str()),
            0);
  AppProcess app(temp_.path());
  start(app);
  const Json made = app.eval("const CLIP = " + Json(huge.string()).dump() + R"JS(;
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '巨幅', content_type: 'novel' } });
    const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章', content: '远山。' } });
    const shots = await ipc.invoke('save_storyboard_from_draft', { projectId: work, chapterId: chapter, replace: true,
        shots: [{ scene: '远山', shot_type: '远景', visual_kind: '', characters: [], action: '', dialogue: '',
                  narration: '山很远。', emotion: '', camera: '', angle: '', composition: '', lens: '', lighting: '',
                  speaker: '', image_prompt: '远山', negative_prompt: '' }] });
    await ipc.invoke('import_shot_video', { shotId: shots[0].id, srcPath: CLIP });
    return { work };)JS");
  ASSERT_TRUE(made.is_object() && made.contains("work")) << made;
  ASSERT_TRUE(reload_in(app, "light", std::to_string(made["work"].get<long long>())));
  ASSERT_TRUE(open_tab(app, "media", "media-page"));
  ASSERT_TRUE(shown(app, "[data-clip] [data-play]"));
  const auto web_mib = [&] {
    const auto web = processes_named(app.pid(), "WebKitWebProces");
    return web.empty() ? 0.0 : static_cast<double>(proc_status_number(web.front(), "VmRSS:")) / 1024;
  };
  app.eval("await new Promise((r) => setTimeout(r, 1000)); return true;");
  const double before = web_mib();
  double most = before;
  app.eval("document.querySelector('[data-clip] [data-play]').click(); return true;");
  // Played to its end (2 s), the process watched all along.
  EXPECT_TRUE(wait_until(
      [&] {
        most = std::max(most, web_mib());
        return app.eval("return document.querySelector('[data-clip]').dataset.playerState;") == "ended";
      },
      120s))
      << app.eval("return document.querySelector('[data-clip]').innerText;");
  const Json canvas = app.eval(R"JS(
    const c = document.querySelector('[data-clip] canvas');
    return c ? { width: c.width, box: Math.round(c.clientWidth * devicePixelRatio) } : null;)JS");
  ASSERT_TRUE(canvas.is_object()) << canvas;
  EXPECT_EQ(canvas["width"], canvas["box"]) << canvas;
  EXPECT_LT(canvas["width"].get<int>(), 8192) << canvas;
  std::cout << "8192x8192 clip: web process " << before << " MiB, at most +" << most - before << " MiB\n";
}

}  // namespace
}  // namespace quarnelle::gui_test
