// A writer killed with SIGKILL in the middle of its work leaves nothing in
// the person's folders or the data folder: no temporary file, no half-built
// draft folder, no partial clip under a name that looks finished, once the
// program has started again and written into the same folder once more.
//
// The writer runs in a child process that stops itself at its first write
// past a small file-size limit (the limit's signal), so the parent's SIGKILL
// lands in the middle of that write every time. It runs once as it is, and
// once as on a file system that cannot make a file without a name (the
// system refuses O_TMPFILE to the child), where its temporaries have names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/child_programs.h"
#include "support/environment_variable.h"
#include "support/fixture_files.h"
#include "support/headless_app.h"
#include "support/picture_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_clips.h"
#include "writers/writer_fixture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

void stop_at_the_limit(int) { ::kill(::getpid(), SIGSTOP); }

// From now on every open asking for a file of no name fails as on a file
// system without them.
bool refuse_unnamed_files() {
  constexpr unsigned kUnnamedFlag = 020000000;  // O_TMPFILE without O_DIRECTORY
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFlag, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// words: data folder, file-size limit in bytes, command, its arguments as
// JSON, "named" when files of no name are refused.
const bool writer_role_registered = testing::register_child_role("writer", [](const testing::ChildWords& words) {
  const testing::TestApp app{fs::path(words.at(0))};
  if (words.at(4) == "named" && !refuse_unnamed_files()) return 4;
  struct sigaction action {};
  action.sa_handler = stop_at_the_limit;
  ::sigaction(SIGXFSZ, &action, nullptr);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::stoul(words.at(1));
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  app.invoke(words.at(2), ojson::parse(words.at(3)));
  return 3;  // never went past the limit
});

// Whether a temporary entry of ours is anywhere below `folder`.
bool holds_temporary(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') && name.ends_with(".tmp")) return true;
  }
  return false;
}

// Whether the stopped process `pid` has a file open below `folder`.
bool writes_below(pid_t pid, const fs::path& folder) {
  const std::string prefix = folder.string() + "/";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(prefix)) return true;
  }
  return false;
}

void exec(const testing::TestApp& app, const std::string& sql) {
  auto done = app.state().db.with_lock([&](database::Connection& c) { return c.execute(sql); });
  ASSERT_TRUE(done) << sql << ": " << display_app_error(done.error());
}

struct Work {
  std::int64_t project = 0;
  std::int64_t chapter = 0;
  std::vector<std::int64_t> shots;
};

// A work of pictures: `shots` shots, each "done" with a picture of its own.
Work picture_work(const testing::TestApp& app, int shots) {
  Work work;
  work.project = testing::new_id(app, "create_project", {{"input", {{"title", "雨夜"}}}});
  work.chapter = testing::new_id(app, "create_chapter",
                                 {{"input", {{"project_id", work.project}, {"title", "一"}, {"content", "正文"}}}});
  for (int i = 0; i < shots; ++i) {
    const std::int64_t shot = testing::new_id(
        app, "create_storyboard_shot", {{"input", {{"project_id", work.project}, {"chapter_id", work.chapter}}}});
    const std::string rel = fmt::format("storyboard_images/{}/shot_{}.png", work.project, shot);
    testing::write_fixture_file(app.data_dir() / rel,
                                testing::encode_fixture(testing::busy_picture(160, 160), PictureFormat::Png));
    exec(app, fmt::format("UPDATE storyboard_shot SET status = 'done', image_path = '{}' WHERE id = {}", rel, shot));
    work.shots.push_back(shot);
  }
  return work;
}

struct KilledWriter {
  const char* name;
  // Limit of the child's file sizes: past the first small files it writes.
  std::size_t limit;
  // The command, its arguments as the killed run and as the next run give
  // them, and the folder both write into, for `work` in `dir`.
  std::string command;
  std::function<ojson(const Work& work, const std::string& name)> args;
  std::function<fs::path(const fs::path& data_dir)> folder;
  // What the folder holds after the next run, which answered `result`.
  std::function<std::set<std::string>(const testing::TestApp& app, const Work& work, const ojson& result)> expected;
};

class KilledWriters : public ::testing::Test {
 protected:
  testing::TempDir outside{"qn-killed-writers"};
  testing::EnvironmentVariable data_home{"XDG_DATA_HOME", (outside / "home").c_str()};
  testing::EnvironmentVariable drafts{"JIANYING_DRAFTS_DIR", (outside / "drafts").c_str()};
};

TEST_F(KilledWriters, LeaveNothingBehindOnceTheNextRunHasWrittenIntoTheSameFolder) {
  ASSERT_TRUE(writer_role_registered);
  const fs::path exports = outside / "exports";
  const fs::path clip = outside / "take.mkv";
  const std::string clip_bytes = testing::make_clip_file(clip, 20.0);
  ASSERT_GT(clip_bytes.size(), 8u << 10);
  fs::create_directories(exports);
  fs::create_directories(outside / "drafts");

  const std::vector<KilledWriter> writers{
      {"package export", 64 << 10, "export_project_package",
       [&](const Work& work, const std::string& name) {
         return ojson{
             {"projectId", work.project}, {"dest", (exports / (name + ".zip")).string()}, {"includeMedia", true}};
       },
       [&](const fs::path&) { return exports; },
       [](const testing::TestApp&, const Work&, const ojson&) { return std::set<std::string>{"第二次.zip"}; }},
      {"draft export", 2 << 10, "export_chapter_jianying_draft",
       [](const Work& work, const std::string& name) {
         return ojson{{"chapterId", work.chapter}, {"draftName", name}};
       },
       [&](const fs::path&) { return outside / "drafts"; },
       [](const testing::TestApp&, const Work&, const ojson&) { return std::set<std::string>{"第二次"}; }},
      {"clip import", 4 << 10, "import_shot_video",
       [&](const Work& work, const std::string&) {
         return ojson{{"shotId", work.shots.at(0)}, {"srcPath", clip.string()}};
       },
       [](const fs::path& data_dir) { return data_dir / "storyboard_videos"; },
       [](const testing::TestApp&, const Work& work, const ojson& result) {
         // Only the file the next import's record names.
         const fs::path stored = result.value("result_path", "");
         EXPECT_EQ(stored.parent_path(), fs::path(fmt::format("storyboard_videos/{}/{}", work.project, work.chapter)));
         return std::set<std::string>{std::to_string(work.project)};
       }},
  };
  for (const bool named : {false, true}) {
    for (const KilledWriter& writer : writers) {
      SCOPED_TRACE(fmt::format("{}{}", writer.name, named ? ", temporaries with names" : ""));
      const testing::TempDataDir data;
      Work work;
      {
        const testing::TestApp app(data.path());
        work = picture_work(app, 4);
      }
      fs::create_directories(writer.folder(data.path()));
      const std::set<std::string> before = testing::names_in(writer.folder(data.path()));

      const pid_t child =
          testing::start_child_program("writer", {data.path().string(), std::to_string(writer.limit), writer.command,
                                                  writer.args(work, "第一次").dump(), named ? "named" : "unnamed"});
      ASSERT_GT(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      if (!WIFSTOPPED(status)) {
        ADD_FAILURE() << "the writer ended before its write: " << status;
        continue;
      }
      EXPECT_TRUE(writes_below(child, writer.folder(data.path()))) << "killed while it wrote there";
      if (named) {
        EXPECT_TRUE(holds_temporary(writer.folder(data.path())));
      }
      ::kill(child, SIGKILL);
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

      const testing::TestApp app(data.path());
      const ojson result = testing::ok(app, writer.command, writer.args(work, "第二次"));
      std::set<std::string> expected = writer.expected(app, work, result);
      for (const auto& name : before) expected.insert(name);
      EXPECT_EQ(testing::names_in(writer.folder(data.path())), expected);
      if (writer.command == "import_shot_video") {
        const fs::path chapter_folder =
            data.path() / fmt::format("storyboard_videos/{}/{}", work.project, work.chapter);
        EXPECT_EQ(testing::names_in(chapter_folder),
                  std::set<std::string>{fs::path(result.value("result_path", "")).filename().string()});
        EXPECT_EQ(testing::read_fixture_file(data.path() / result.value("result_path", "")), clip_bytes);
      }
    }
  }
}

}  // namespace
}  // namespace quarnelle
