#include "memory_work.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

namespace quarnelle::window_bench {

namespace {

// Before each reading: JavaScriptCore collects and WebKit gives back pages
// when the page is idle.
constexpr auto kRest = std::chrono::seconds(10);
constexpr auto kRestAfterCollection = std::chrono::seconds(5);

// A picture, a clip of 2 s and speech made with ffmpeg in `dir`; false when
// ffmpeg could not make them.
bool make_media(const std::filesystem::path& dir) {
  const std::pair<const char*, const char*> files[] = {
      {"picture.png", "-f lavfi -i color=c=0x3366aa:s=640x360 -frames:v 1"},
      {"clip.mp4", "-f lavfi -i testsrc=size=640x360:rate=30:duration=2 -c:v libx264 -pix_fmt yuv420p"},
      {"speech.mp3", "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame"},
  };
  for (const auto& [name, arguments] : files) {
    const std::string command = std::string("ffmpeg -hide_banner -loglevel error -y ") + arguments + " '" +
                                (dir / name).string() + "' </dev/null";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<long long> start_with_memory_work(ProgramWindow& window, const std::filesystem::path& media) {
  if (!make_media(media)) {
    std::fprintf(stderr, "ffmpeg could not make the work's media\n");
    return std::nullopt;
  }
  window.app().set_env("QUARNELLE_TEST_WEB_EXTENSIONS", COLLECT_GARBAGE_EXTENSION_DIR);
  if (!window.start()) return std::nullopt;
  return make_work(window.app(), "const MEDIA = " + Json(media.string()).dump() + R"JS(;
    const ipc = window.__QUARNELLE_IPC__;
    const id = await ipc.invoke('create_project', { input: { title: '星海余烬', summary: '一艘旧船载着最后的移民穿过星海。' } });
    let first = 0;
    for (let i = 1; i <= 12; i++) {
      const chapter = await ipc.invoke('create_chapter', { input: { project_id: id, title: `第${i}章 启程${i}`,
          content: `天还没亮，他就出发了。`.repeat(200) } });
      if (i === 1) first = chapter;
    }
    for (const name of ['林远', '苏晚', '老船长']) {
      await ipc.invoke('create_character', { input: { project_id: id, name, one_liner: `${name}是船上的人。` } });
    }
    for (let i = 1; i <= 8; i++) {
      const shotId = await ipc.invoke('create_storyboard_shot', { input: { project_id: id, chapter_id: first,
          scene: `甲板${i}`, action: '船在星海里慢慢转向。', dialogue: '到了。' } });
      if (i > 3) continue;
      await ipc.invoke('import_shot_image', { shotId, srcPath: MEDIA + '/picture.png' });
      await ipc.invoke('import_shot_video', { shotId, srcPath: MEDIA + '/clip.mp4' });
      await ipc.invoke('import_shot_audio', { shotId, srcPath: MEDIA + '/speech.mp3' });
    }
    await ipc.invoke('generate_chapter_film', { projectId: id, chapterId: first, transition: 'fade', transitionSecs: 0.3 });
    const films = (await ipc.invoke('list_film_tasks', { chapterId: first })).map((f) => f.status);
    if (films.join() !== 'done') return { films };
    return id;)JS");
}

Reading rest_on_works(AppProcess& app) {
  app.eval(R"JS(
    location.hash = '#/works';
    await new Promise((r) => setTimeout(r, 300));
    return true;)JS");
  Reading reading;
  for (auto waited = std::chrono::seconds(0); waited < kRest; waited += std::chrono::seconds(1)) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    reading.as_left = web_process_mib(app.pid());
  }
  const Json heap = app.eval("return window.__benchCollectGarbage();");
  reading.heap_mib = heap.is_object() ? heap.value("heapSize", 0.0) / (1024 * 1024) : 0;
  reading.object_counts = heap.is_object() ? heap.value("objectTypeCounts", Json::object()) : Json::object();
  std::this_thread::sleep_for(kRestAfterCollection);
  reading.collected = web_process_mib(app.pid());
  return reading;
}

}  // namespace quarnelle::window_bench
