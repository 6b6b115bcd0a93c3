// One process per data directory, a key that is never replaced, and files
// that only their owner can read. Races are run between real processes,
// many times over, on fresh folders.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "app/data_dir_lock.h"
#include "app/master_key.h"
#include "app/setup.h"
#include "database/schema.h"
#include "shared/atomic_file.h"
#include "support/child_processes.h"
#include "support/child_programs.h"
#include "support/headless_app.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::run_child_program;
using testing::run_in_child_processes;
using testing::TempDataDir;

constexpr int kRounds = 20;

// Exit codes of the racing children.
constexpr int kSetUp = 0;
constexpr int kRefusedAsBusy = 1;
constexpr int kOtherFailure = 2;

mode_t permission_bits(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string busy_message(const fs::path& dir) { return "数据目录正被另一个 Quarnelle 进程使用：" + dir.string(); }

int set_up_and_report(const fs::path& dir) {
  auto state = setup_headless(dir, nullptr);
  if (state) return kSetUp;
  return display_app_error(state.error()) == busy_message(dir) ? kRefusedAsBusy : kOtherFailure;
}

// Another process trying the same folder while this one holds it.
const bool set_up_registered = testing::register_child_role(
    "set_up", [](const testing::ChildWords& words) { return set_up_and_report(words.at(0)); });

std::int32_t schema_version_of(AppState& state) {
  return state.db.with_lock([](database::Connection& c) { return database::get_user_version(c); }).value();
}

TEST(DataDirectory, SetUpsRacingOnAFreshFolderLeaveItWhole) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempDataDir dir;
    const auto codes = run_in_child_processes(3, [&](int) { return set_up_and_report(dir.path()); });
    for (const int code : codes) EXPECT_TRUE(code == kSetUp || code == kRefusedAsBusy) << code;

    // Every later start works on a complete, current file.
    testing::TestApp app(dir.path());
    EXPECT_EQ(schema_version_of(app.state()), database::SCHEMA_VERSION);
    EXPECT_TRUE(app.invoke("list_projects").is_ok());
  }
}

TEST(DataDirectory, ASecondSetUpOfAFolderInUseIsRefusedUntilTheFirstEnds) {
  TempDataDir dir;
  auto first = setup_headless(dir.path(), nullptr);
  ASSERT_TRUE(first.has_value());

  auto second = setup_headless(dir.path(), nullptr);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, AppErrorKind::Custom);
  EXPECT_EQ(display_app_error(second.error()), busy_message(dir.path()));
  // Another process is refused the same way.
  EXPECT_EQ(run_child_program("set_up", {dir.path().string()}), kRefusedAsBusy);

  first->reset();
  EXPECT_TRUE(setup_headless(dir.path(), nullptr).has_value()) << "the lock ends with its set-up";
}

// The desktop program takes the lock before its window and hands it to the
// set-up, which keeps it for as long as it lives, like one it took itself.
TEST(DataDirectory, ALockTakenBeforeTheSetUpIsKeptByIt) {
  TempDataDir dir;
  ASSERT_TRUE(prepare_private_data_dir(dir.path()).has_value());
  auto lock = DataDirLock::acquire(dir.path());
  ASSERT_TRUE(lock.has_value());
  SetupOptions options;
  options.data_dir_lock = std::make_shared<DataDirLock>(std::move(*lock));
  auto first = setup_headless(dir.path(), nullptr, std::move(options));
  ASSERT_TRUE(first.has_value()) << display_app_error(first.error());

  EXPECT_EQ(run_child_program("set_up", {dir.path().string()}), kRefusedAsBusy);
  first->reset();
  EXPECT_TRUE(setup_headless(dir.path(), nullptr).has_value()) << "the lock ends with its set-up";
}

TEST(DataDirectory, FirstStartsRacingForTheKeyAllGetTheKeyOnDisk) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempDataDir dir;
    fs::create_directories(dir.path());
    // Each child writes the key it was given beside the data for the parent.
    const auto codes = run_in_child_processes(4, [&](int index) {
      auto key = load_or_create_master_key(dir.path());
      if (!key) return 1;
      const std::string bytes(key->begin(), key->end());
      return write_file_atomically(dir.path().parent_path() / ("seen-" + std::to_string(index)), bytes) ? 0 : 1;
    });
    EXPECT_EQ(codes, std::vector<int>(4, 0));
    const std::string on_disk = read_file_bytes(dir / kMasterKeyFileName).value();
    ASSERT_EQ(on_disk.size(), 32u);
    for (int index = 0; index < 4; ++index) {
      EXPECT_EQ(read_file_bytes(dir.path().parent_path() / ("seen-" + std::to_string(index))).value(), on_disk)
          << "child " << index << " encrypts with a key that is not on disk";
    }
    EXPECT_EQ(permission_bits(dir / kMasterKeyFileName), 0600u);
    // No temporary file stays beside the key.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{kMasterKeyFileName});
  }
}

// Restores the process's umask when the test ends.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskScope() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(DataDirectory, FolderAndDatabaseFilesAreTheOwnersAloneWhateverTheUmask) {
  UmaskScope open_umask(0);
  TempDataDir dir;
  {
    testing::TestApp app(dir.path());
    ASSERT_TRUE(app.invoke("create_project", {{"input", {{"title", "书"}}}}).is_ok());
    EXPECT_EQ(permission_bits(dir.path()), 0700u);
    for (const char* name : {"app.db", "app.db-wal", "app.db-shm", "master.key", "app.lock"}) {
      EXPECT_EQ(permission_bits(dir / name), 0600u) << name;
    }
  }

  // A folder and database of an earlier version, made with a wide umask, are
  // narrowed at the next start.
  for (const char* name : {"app.db", "app.db-wal", "app.db-shm"}) {
    if (fs::exists(dir / name)) ::chmod((dir / name).c_str(), 0644);
  }
  ::chmod(dir.path().c_str(), 0755);
  testing::TestApp again(dir.path());
  EXPECT_EQ(permission_bits(dir.path()), 0700u);
  for (const char* name : {"app.db", "app.db-wal", "app.db-shm"}) {
    if (!fs::exists(dir / name)) continue;
    EXPECT_EQ(permission_bits(dir / name), 0600u) << name;
  }
}

}  // namespace
}  // namespace quarnelle
