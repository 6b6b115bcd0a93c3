// A film's ffmpeg ends with the program: a kill -9 in the middle of a render,
// the end a quit makes (children ended, then the process), a full disk; and
// after the next start no task is left "running" without a job. The program
// here is a headless set-up in a child process playing the desktop's part.

#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "film/media_fixtures.h"
#include "services/ffmpeg/child_process.h"
#include "services/ffmpeg/child_registry.h"
#include "services/film/chapter_film.h"
#include "services/film/film_failure.h"
#include "services/film/film_tasks.h"
#include "services/film/system_stop.h"
#include "services/film/unfinished_renders.h"
#include "services/media_tasks/media_tasks.h"
#include "support/child_programs.h"
#include "support/headless_app.h"
#include "support/processes_mentioning.h"
#include "support/temp_dir.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::processes_mentioning;
using ojson = nlohmann::ordered_json;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct FilmWork {
  std::int64_t project = 0;
  std::int64_t chapter = 0;
};

ojson value_of(const CommandReply& reply) {
  if (reply.kind != CommandReplyKind::ok) throw std::runtime_error(reply.value.dump());
  return reply.value;
}

// A chapter of one shot whose clip is short and whose voice-over is two
// minutes long, so that its segment keeps ffmpeg busy for a good while.
FilmWork make_long_film_work(const testing::TestApp& app) {
  FilmWork work;
  work.project = value_of(app.invoke("create_project", {{"input", {{"title", "长片"}}}})).get<std::int64_t>();
  work.chapter = value_of(app.invoke("create_chapter",
                                     {{"input", {{"project_id", work.project}, {"title", "一"}, {"content", ""}}}}))
                     .get<std::int64_t>();
  const auto shot = value_of(app.invoke("create_storyboard_shot",
                                        {{"input", {{"project_id", work.project}, {"chapter_id", work.chapter}}}}))
                        .get<std::int64_t>();
  const std::string clip = fmt::format("storyboard_videos/{}/clip.mp4", work.project);
  const std::string voice = fmt::format("storyboard_audios/{}/voice.wav", work.project);
  testing::make_test_clip(app.data_dir() / clip, 360, 640, 1.0);
  testing::make_tone(app.data_dir() / voice, 120);
  for (const auto& [kind, rel] : {std::pair{"video", clip}, {"tts", voice}}) {
    auto task = insert_media_task(app.state(), shot, kind, std::nullopt);
    if (!task || !complete_media_task(app.state(), *task, rel)) throw std::runtime_error("media task");
  }
  return work;
}

// The film tasks of the chapter and how many tasks of any kind are still
// pending or running.
struct Leftovers {
  std::vector<FilmTask> films;
  std::int64_t unfinished = 0;
};

Leftovers leftovers_after_a_start(const fs::path& data_dir, std::int64_t chapter) {
  testing::TestApp app(data_dir);
  Leftovers found;
  found.films = find_latest_chapter_film(app.state(), chapter).value();
  found.unfinished =
      app.state()
          .db
          .with_lock([](database::Connection& c) -> Result<std::int64_t> {
            QN_TRY(auto statement, c.prepare("SELECT (SELECT COUNT(*) FROM film_task WHERE status IN ('pending', "
                                             "'running')) + (SELECT COUNT(*) FROM media_task WHERE status IN "
                                             "('pending', 'running'))"));
            QN_CHECK(statement.step());
            return statement.column_int64(0);
          })
          .value();
  return found;
}

// The desktop program's part: starts the chapter's film and then either
// waits to be killed, or, once its segment's ffmpeg runs, ends as a quit
// ends it (children ended, then the process).
const bool render_role_registered = testing::register_child_role("render_film", [](const testing::ChildWords& words) {
  auto state = setup_headless(words.at(0), nullptr);
  if (!state) return 1;
  const ChapterFilmRequest request{std::stoll(words.at(1)), std::stoll(words.at(2)), "20260101120000", "none", 0};
  if (!submit_chapter_film(**state, *find_app_handle(**state), request)) return 2;
  if (words.at(3) == "quit") {
    const std::string marker = words.at(0) + "/film_work";
    if (!wait_until([&] { return !processes_mentioning(marker).empty(); }, std::chrono::minutes(2))) return 3;
    end_child_processes();
    std::fflush(nullptr);
    std::_Exit(0);
  }
  for (;;) ::pause();
});

TEST(FilmEnd, AKillOrAQuitInTheMiddleOfAFilmLeavesNoFfmpegAndTheNextStartFailsTheTask) {
  ASSERT_TRUE(render_role_registered);
  for (const std::string mode : {"kill", "quit"}) {
    SCOPED_TRACE(mode);
    testing::TempDataDir dir;
    FilmWork work;
    {
      testing::TestApp app(dir.path());
      work = make_long_film_work(app);
    }
    const pid_t program = testing::start_child_program(
        "render_film", {dir.path().string(), std::to_string(work.project), std::to_string(work.chapter), mode});
    ASSERT_GT(program, 0);
    // The render's segment: an ffmpeg that reads the work's files.
    const std::string marker = (dir.path() / "film_work").string();
    // A quit ends the ffmpeg as soon as it runs, which a look from here may
    // miss; that program answers 0 only when it saw it.
    const bool rendering =
        mode == "quit" || wait_until([&] { return !processes_mentioning(marker).empty(); }, std::chrono::minutes(2));
    if (mode == "kill") ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_TRUE(rendering) << "the film's ffmpeg never started";
    if (mode == "quit") {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    EXPECT_TRUE(wait_until([&] { return processes_mentioning(dir.path().string()).empty(); }, std::chrono::seconds(3)))
        << "an ffmpeg of the film still runs 3 s after the program ended";

    const Leftovers after = leftovers_after_a_start(dir.path(), work.chapter);
    ASSERT_EQ(after.films.size(), 1u);
    EXPECT_EQ(after.films[0].status, "failed");
    EXPECT_EQ(after.films[0].error, kChapterFilmEndedText);
    EXPECT_EQ(after.unfinished, 0);
    EXPECT_FALSE(fs::exists(dir.path() / "film_work" / fmt::format("{}_t{}", work.chapter, after.films[0].id)));
  }
}

// A render's ffmpeg ended from outside (as the kernel's out-of-memory killer
// ends one): the task says the system stopped the film and what to do, and
// neither names the shot or its clip nor calls a file damaged.
TEST(FilmEnd, ARenderWhoseFfmpegIsKilledFromOutsideSaysItWasStopped) {
  testing::TempDir dir("quarnelle-film-stopped");
  testing::TestApp app(dir.path() / "data");
  const FilmWork work = make_long_film_work(app);
  auto submitted =
      submit_chapter_film(app.state(), *app.handle(), {work.project, work.chapter, "20260101120000", "none", 0});
  ASSERT_TRUE(submitted) << display_app_error(submitted.error());
  // The segment's encode names the render's work folder.
  const std::string work_folder = (app.data_dir() / "film_work").string();
  std::vector<pid_t> encodes;
  ASSERT_TRUE(wait_until(
      [&] {
        encodes = processes_mentioning(work_folder);
        return !encodes.empty();
      },
      std::chrono::seconds(60)));
  for (pid_t pid : encodes) ::kill(pid, SIGKILL);

  std::vector<FilmTask> films;
  ASSERT_TRUE(wait_until(
      [&] {
        films = find_latest_chapter_film(app.state(), work.chapter).value();
        return films.at(0).status != "running";
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(films[0].status, "failed");
  ASSERT_TRUE(films[0].error);
  const std::string& error = *films[0].error;
  EXPECT_EQ(error, kFilmStoppedBySystemText);
  for (std::string_view blamed : {"镜头", "分镜", "clip", "损坏", "重新导入"}) {
    EXPECT_EQ(error.find(blamed), std::string::npos) << blamed << " in " << error;
  }
  EXPECT_EQ(app.events->payloads("film://progress").back().dump(), R"({"phase":"failed","current":0,"total":0})");
}

// A child that writes nothing (ffmpeg dies of SIGPIPE once it writes to the
// pipe of a dead program; this one would live on) ends with a killed program.
const bool sleeper_role_registered = testing::register_child_role("sleeper", [](const testing::ChildWords& words) {
  std::string start_error;
  (void)run_child({"sleep", {words.at(0)}, std::nullopt}, &start_error);
  return 0;
});

TEST(FilmEnd, AChildThatWritesNothingDiesWithAKilledProgram) {
  ASSERT_TRUE(sleeper_role_registered);
  // A length no other process on the machine sleeps for.
  const std::string length = fmt::format("3000.{}", ::getpid());
  const pid_t program = testing::start_child_program("sleeper", {length});
  ASSERT_GT(program, 0);
  const bool started = wait_until([&] { return !processes_mentioning(length).empty(); }, std::chrono::seconds(30));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(wait_until([&] { return processes_mentioning(length).empty(); }, std::chrono::seconds(3)));
  for (pid_t left : processes_mentioning(length)) ::kill(left, SIGKILL);
}

// The full disk runs in a child of its own: it mounts a small tmpfs in a
// mount namespace of its own (root only), which a process with threads
// cannot enter. It answers 0, or the number of the step that went wrong
// (and says which on standard error).
int fail_step(int step, const std::string& what) {
  std::fprintf(stderr, "full disk, step %d: %s\n", step, what.c_str());
  return step;
}

// Fills the file system of `folder` until at most `keep` bytes are free.
void fill_disk(const fs::path& folder, std::uint64_t keep) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return;
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  std::ofstream filler(folder / "filler.bin", std::ios::binary | std::ios::app);
  const std::string block(1 << 16, 'f');
  for (std::uint64_t written = 0; written + keep < free_bytes && filler; written += block.size()) filler << block;
}

const bool full_disk_role_registered = testing::register_child_role("full_disk", [](const testing::ChildWords& words) {
  const fs::path mount_point = words.at(0);
  if (::unshare(CLONE_NEWNS) != 0) return fail_step(90, "unshare");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail_step(91, "private mounts");
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=80m") != 0) return fail_step(92, "mount");
  const fs::path data_dir = mount_point / "data";
  fs::create_directories(data_dir);

  testing::TestApp app(data_dir);
  const FilmWork work = make_long_film_work(app);
  // Room for the database's own writes, not for the film's segment.
  fill_disk(mount_point, 512u << 10);
  auto film = start_chapter_film(app.state(), *app.handle(), work.project, work.chapter, "20260101120000", "none", 0);
  if (film) return fail_step(1, "the film was made on a full disk");
  const std::string text = display_app_error(film.error());
  // Said alone: ffmpeg's banner and options say nothing to the person.
  if (text != "磁盘空间已满，成片没有写完：请清理磁盘、留出足够的空间后重新合成。") return fail_step(2, text);
  auto tasks = find_latest_chapter_film(app.state(), work.chapter).value();
  if (tasks.empty() || tasks[0].status != "failed" || tasks[0].error != text)
    return fail_step(3, "the failure is not recorded");
  if (!wait_until([&] { return processes_mentioning(data_dir.string()).empty(); }, std::chrono::seconds(3)))
    return fail_step(4, "ffmpeg still runs");

  // A failure whose own write hits the full disk lands once there is room.
  auto task = insert_film_task(app.state(), work.project, work.chapter);
  if (!task || !mark_film_task_running(app.state(), *task)) return fail_step(5, "no task");
  fill_disk(mount_point, 0);
  fill_disk(data_dir, 0);
  record_film_failure(app.state(), app.handle()->runtime(), *task, "磁盘空间已满");
  const auto status = [&] { return find_latest_chapter_film(app.state(), work.chapter).value().at(0).status; };
  if (status() != "running") return fail_step(6, "the write did not hit the full disk: " + status());
  fs::remove(mount_point / "filler.bin");
  fs::remove(data_dir / "filler.bin");
  if (!wait_until([&] { return status() == "failed"; }, kFailureRetryInterval * 5))
    return fail_step(7, "the failure never landed");
  return 0;
});

TEST(FilmEnd, AFilmOnAFullDiskFailsSayingSoAndItsFailureLandsOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  ASSERT_TRUE(full_disk_role_registered);
  testing::TempDir mount_point("quarnelle-full-disk");
  EXPECT_EQ(testing::run_child_program("full_disk", {mount_point.path().string()}), 0);
}

}  // namespace
}  // namespace quarnelle
