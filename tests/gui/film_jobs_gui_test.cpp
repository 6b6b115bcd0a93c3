// The chapter film as a job a person follows in the real window: a clip
// damaged after its import fails the film with a message that names the shot
// (ffmpeg's lines small under it) and the job ends everywhere the window
// shows it; a quit or a kill during a film leaves no ffmpeg behind, and the
// next start shows that film failed.

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui_harness.h"
#include "started_window.h"
#include "support/processes_mentioning.h"

namespace quarnelle::gui_test {
namespace {

namespace fs = std::filesystem;
using quarnelle::testing::processes_mentioning;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Makes a media file with Debian's ffmpeg; false on failure.
bool ffmpeg_made(const fs::path& out, const std::string& arguments) {
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y " + arguments + " '" + out.string() + "' </dev/null";
  return std::system(command.c_str()) == 0;
}

class FilmJobsGui : public ::testing::Test {
 protected:
  void SetUp() override {
    Xvfb::instance();
    ASSERT_TRUE(ffmpeg_made(files_.path() / "clip.mp4",
                            "-f lavfi -i testsrc=size=360x640:rate=30:duration=1 -c:v libx264 -pix_fmt yuv420p"));
    ASSERT_TRUE(ffmpeg_made(files_.path() / "voice.wav", "-f lavfi -i sine=frequency=440:duration=120"));
  }

  bool wait_for(const std::string& expression, std::chrono::milliseconds limit = kLongWait) {
    return wait_until([&] { return app_.eval("return Boolean(" + expression + ");") == true; }, limit);
  }

  // A work whose one chapter has `shots` shots, each with the clip imported
  // (and with `voice`, the two-minute voice-over); answers {work, chapter,
  // shots, clips} with the clips' stored paths.
  Json make_work(int shots, bool voice) {
    const std::string script = fmt::format(R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const work = await ipc.invoke('create_project', {{ input: {{ title: '成片任务', content_type: 'novel' }} }});
      const chapter = await ipc.invoke('create_chapter', {{ input: {{ project_id: work, title: '第一章', content: '雾。' }} }});
      const ids = [], clips = [];
      for (let i = 0; i < {}; i++) {{
        const shot = await ipc.invoke('create_storyboard_shot', {{ input: {{ project_id: work, chapter_id: chapter, shot_type: '中景' }} }});
        const task = await ipc.invoke('import_shot_video', {{ shotId: shot, srcPath: {} }});
        if ({}) await ipc.invoke('import_shot_audio', {{ shotId: shot, srcPath: {} }});
        ids.push(shot);
        clips.push(task.result_path);
      }}
      return {{ work, chapter, shots: ids, clips }};)JS",
                                           shots, Json((files_.path() / "clip.mp4").string()).dump(), voice,
                                           Json((files_.path() / "voice.wav").string()).dump());
    return app_.eval(script);
  }

  void open_film(const Json& work) {
    app_.eval(fmt::format("location.hash = '#/works/{}/film'; return true;", work["work"].get<long long>()));
    ASSERT_TRUE(wait_for("document.querySelector('#make-film:not([disabled])')")) << app_.log();
  }

  void screenshot(const std::string& name) {
    app_.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    const auto window = find_x_window("Quarnelle", app_.pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(save_screenshot(*window, fs::path(GUI_ARTIFACT_DIR) / name));
  }

  Json films(const Json& work) {
    return app_.eval(
        fmt::format("return await window.__QUARNELLE_IPC__.invoke('list_film_tasks', {{ chapterId: {} }});",
                    work["chapter"].get<long long>()));
  }

  TempDir temp_;
  TempDir files_;
  AppProcess app_{temp_.path()};
};

TEST_F(FilmJobsGui, ADamagedClipFailsTheFilmNamingTheShotAndTheJobEnds) {
  ASSERT_TRUE(started_with_window_and_page(app_));
  const Json work = make_work(2, false);
  ASSERT_TRUE(work.contains("clips")) << work << app_.log();
  // The second clip is damaged after its import, as a disk or a copy can do.
  const fs::path clip = app_.data_dir() / work["clips"][1].get<std::string>();
  std::string bytes = read_bytes(clip);
  bytes.resize(bytes.size() / 2);
  for (std::size_t i = 40; i < 440 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::ofstream(clip, std::ios::binary | std::ios::trunc) << bytes;

  open_film(work);
  app_.eval("document.querySelector('#make-film').click(); return true;");
  const std::string shot = fmt::format("镜头 2（分镜 id {}）的视频", work["shots"][1].get<long long>());
  const std::string shown = "document.querySelector('#chapter-film .command-error-text')?.textContent ?? ''";
  ASSERT_TRUE(wait_for(shown + ".startsWith(" + Json(shot).dump() + ")")) << app_.eval("return " + shown + ";");
  const auto failed_at = std::chrono::steady_clock::now();
  EXPECT_NE(app_.eval("return " + shown + ";").get<std::string>().find("请重新导入或重新生成这一镜的视频"),
            std::string::npos);
  // ffmpeg's own lines, small and grey under the message.
  const Json detail = app_.eval(R"JS(
    const detail = document.querySelector('#chapter-film .command-error-detail');
    return detail ? { text: detail.textContent, size: getComputedStyle(detail).fontSize } : null;)JS");
  ASSERT_TRUE(detail.is_object());
  EXPECT_TRUE(detail["text"].get<std::string>().starts_with("ffmpeg 处理失败:")) << detail;
  EXPECT_EQ(detail["size"], "12px");
  screenshot("work-film-damaged-clip-light.png");

  // 15 s after the failure no job is left running: not in the bar, the
  // sidebar or the task list, nor in the task's row.
  std::this_thread::sleep_until(failed_at + std::chrono::seconds(15));
  const Json state = app_.eval(R"JS(
    return {
      sidebar: document.querySelector('.sidebar-jobs')?.textContent ?? null,
      bar: document.querySelector('#chapter-film .long-job[data-running="true"]') !== null,
    };)JS");
  EXPECT_EQ(state["sidebar"], nullptr) << state;
  EXPECT_EQ(state["bar"], false) << state;
  const Json tasks = films(work);
  ASSERT_EQ(tasks.size(), 1u) << tasks;
  EXPECT_EQ(tasks[0]["status"], "failed");
  EXPECT_TRUE(tasks[0]["error"].get<std::string>().starts_with(shot)) << tasks[0];
}

TEST_F(FilmJobsGui, AQuitOrAKillDuringAFilmLeavesNoFfmpegAndTheNextStartShowsItFailed) {
  for (const std::string way : {"quit", "kill"}) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(started_with_window_and_page(app_));
    const Json work = make_work(1, true);
    ASSERT_TRUE(work.contains("clips")) << work << app_.log();
    open_film(work);
    app_.eval("document.querySelector('#make-film').click(); return true;");
    const std::string work_folder = (app_.data_dir() / "film_work").string();
    ASSERT_TRUE(wait_until([&] { return !processes_mentioning(work_folder).empty(); })) << "no ffmpeg ran\n"
                                                                                        << app_.log();
    if (way == "quit") {
      app_.control({{"op", "tray"}, {"activate", "quit"}});
      ASSERT_TRUE(app_.wait_exit(std::chrono::seconds(30)).has_value()) << app_.log();
    } else {
      app_.kill_now();
    }
    EXPECT_TRUE(
        wait_until([&] { return processes_mentioning(app_.data_dir().string()).empty(); }, std::chrono::seconds(3)))
        << "an ffmpeg of the film still runs 3 s after the program ended";

    ASSERT_TRUE(started_with_window_and_page(app_));
    const Json tasks = films(work);
    ASSERT_EQ(tasks.size(), 1u) << tasks;
    EXPECT_EQ(tasks[0]["status"], "failed");
    EXPECT_EQ(tasks[0]["error"], "程序在合成途中退出，这次成片没有完成，请重新合成");
    open_film(work);
    app_.eval("document.querySelector('.film-history').open = true; return true;");
    EXPECT_TRUE(wait_for("document.querySelector('.film-history li')?.textContent.includes('失败')"));
    EXPECT_EQ(app_.eval("return document.querySelector('.sidebar-jobs');"), nullptr);
    if (way == "kill") screenshot("work-film-after-kill-light.png");
    app_.kill_now();
  }
}

}  // namespace
}  // namespace quarnelle::gui_test
