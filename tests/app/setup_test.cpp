/*
 * Runs the application's set-up on temporary folders and checks what it leaves on disk, how it
 * refuses bad input and how it shuts down. A set-up yields a state; find_app_handle leads from
 * that state to its handle, which gives the data directory and the runtime that runs background
 * tasks. Releasing the state must stop the runtime first and let go of the handle afterwards,
 * since running tasks still look the handle up through the state. Tests that check a failure or a
 * release call setup_headless directly, so they hold the result themselves. The last test needs no
 * set-up, but changes environment variables of the whole process and has to put them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/master_key.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "database/schema.h"
#include "shared/atomic_file.h"
#include "support/headless_app.h"
#include "support/log_capture.h"

namespace quarnelle {
namespace {

namespace fs = std::filesystem;
using testing::TempDataDir;
using testing::TestApp;

std::string read_bytes(const fs::path& path) { return read_file_bytes(path).value(); }

// Creates the parent folder first, because a key is planted before any set-up has made the data
// directory. The temporary stream closes at the end of its statement, so the bytes are in the file
// when the set-up reads it.
void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The mask drops the file type bits from st_mode and keeps only the permission and special bits.
mode_t permission_bits(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(HeadlessSetup, FirstStartCreatesTheFolderDatabaseAndAnOwnerOnlyKey) {
  TempDataDir dir;
  // Must exist before the application starts, or the messages of the start would be missed.
  testing::LogCapture log("quarnelle_lib");
  {
    TestApp app(dir.path());
    auto version = app.state().db.with_lock([](database::Connection& c) { return database::get_user_version(c); });
    EXPECT_EQ(version.value(), database::SCHEMA_VERSION);
    EXPECT_NE(find_app_handle(app.state()), nullptr);
    EXPECT_EQ(app.handle()->data_dir(), dir.path());
    EXPECT_EQ(app.handle()->windows(), nullptr);
  }
  EXPECT_TRUE(fs::is_regular_file(dir / "app.db"));
  EXPECT_EQ(read_bytes(dir / "master.key").size(), 32u);
  EXPECT_EQ(permission_bits(dir / "master.key"), 0600);
  // A new database has nothing to clean up and no interrupted work to mark as failed, so a first
  // start must log neither.
  for (const auto& message : log.messages()) {
    EXPECT_EQ(message.find("已清理"), std::string::npos) << message;
    EXPECT_EQ(message.find("已标为失败"), std::string::npos) << message;
  }
}

TEST(HeadlessSetup, AnExistingKeyIsUsedAsItIs) {
  TempDataDir dir;
  std::string key(32, '\0');
  // Gives 32 different bytes from 0 to 31 * 7 = 217. A zero byte and values above 127 are among
  // them, so a key read as text or cut at a zero would not match.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(i * 7);
  write_bytes(dir / "master.key", key);
  ::chmod((dir / "master.key").c_str(), 0640);

  TestApp app(dir.path());
  KeyCipher::Key raw;
  std::copy(key.begin(), key.end(), raw.begin());
  // Sealed with a cipher built from the planted bytes and opened with the application's own, which
  // works only if both use the same key.
  auto sealed = KeyCipher(raw).seal(std::vector<std::uint8_t>{'s', 'k'}).value();
  EXPECT_EQ(app.state().cipher.open(sealed).value(), (std::vector<std::uint8_t>{'s', 'k'}));
  EXPECT_EQ(read_bytes(dir / "master.key"), key);
  EXPECT_EQ(permission_bits(dir / "master.key"), 0640) << "an existing key file is never rewritten";
}

TEST(HeadlessSetup, AKeyFileOfAnyOtherLengthStopsStartUpAndStaysAsItWas) {
  // An empty file and one byte either side of the right length. The empty file matters most: it
  // must not pass for a missing key and be filled with a new one, which could not open anything
  // sealed with the old key.
  for (std::size_t length : {0u, 31u, 33u}) {
    TempDataDir dir;
    std::string bytes(length, 'k');
    write_bytes(dir / "master.key", bytes);
    auto state = setup_headless(dir.path(), nullptr);
    ASSERT_FALSE(state.has_value()) << length;
    EXPECT_EQ(state.error().kind, AppErrorKind::Custom);
    EXPECT_EQ(display_app_error(state.error()), "主密钥文件损坏（长度非 32 字节）");
    EXPECT_EQ(read_bytes(dir / "master.key"), bytes);
  }
}

TEST(HeadlessSetup, UnreadableKeyOrUncreatableFolderIsAnIoFailure) {
  TempDataDir key_is_folder;
  // A folder in place of the key makes the read itself fail. That is reported as an I/O error,
  // distinct from the Custom error for a key of the wrong length.
  fs::create_directories(key_is_folder / "master.key");
  auto unreadable = setup_headless(key_is_folder.path(), nullptr);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error().kind, AppErrorKind::Io);
  EXPECT_TRUE(display_app_error(unreadable.error()).starts_with("IO 错误: "));

  TempDataDir blocked;
  // The file takes the data directory's own path, so "inner" below it cannot be created. This
  // holds for root as well, whom permission bits would not stop.
  write_bytes(blocked.path(), "a file where the data directory should be");
  auto no_folder = setup_headless(blocked.path() / "inner", nullptr);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().kind, AppErrorKind::Io);
}

TEST(HeadlessSetup, ReleasingTheStateStopsTheRuntimeAndReleasesTheHandle) {
  TempDataDir dir;
  auto state = setup_headless(dir.path(), nullptr).value();
  // A weak pointer watches the handle without keeping it alive; a shared one would make the last
  // check fail.
  std::weak_ptr<AppHandle> handle_seen = find_app_handle(*state);
  // Starts as true so that the test passes only if the task really wrote false.
  std::atomic<bool> waited_out{true};
  std::atomic<bool> started{false};
  // The task owns a share of the handle through its capture, so the handle can expire only after
  // the task has ended and its closure is gone.
  find_app_handle(*state)->runtime().spawn([&, handle = find_app_handle(*state)] {
    started = true;
    waited_out = handle->runtime().wait_for(std::chrono::hours(1));
  });
  while (!started) std::this_thread::yield();
  // The loop above makes sure the task is running by now. The results are read right after this
  // call, so it must not return before the task has finished.
  state.reset();
  EXPECT_FALSE(waited_out) << "the wait ended because the runtime stopped";
  EXPECT_TRUE(handle_seen.expired()) << "nothing outlives the set-up but what its callers keep";
}

TEST(HeadlessSetup, TasksStillRunningAtReleaseFindTheHandleThroughTheState) {
  TempDataDir dir;
  auto state = setup_headless(dir.path(), nullptr).value();
  // The tasks use the object itself and not the `state` pointer, which reset() changes while they
  // are still running.
  AppState& raw = *state;
  std::atomic<int> started{0};
  std::atomic<int> found{0};
  for (int i = 0; i < 3; ++i) {
    find_app_handle(raw)->runtime().spawn([&] {
      ++started;
      find_app_handle(raw)->runtime().wait_for(std::chrono::hours(1));
      // Reached only once the wait has ended, which here means during the release. If the handle
      // went before the runtime stopped, this lookup would give null and the count would stay
      // below 3.
      if (find_app_handle(raw) != nullptr) ++found;
    });
  }
  while (started < 3) std::this_thread::yield();
  state.reset();
  EXPECT_EQ(found, 3) << "the runtime stops before the handle goes";
}

TEST(HeadlessSetup, SetUpsSideBySideEachFindTheirOwnHandle) {
  TempDataDir first_dir, second_dir;
  auto first = setup_headless(first_dir.path(), nullptr).value();
  auto second = setup_headless(second_dir.path(), nullptr).value();
  ASSERT_NE(find_app_handle(*first), nullptr);
  ASSERT_NE(find_app_handle(*second), nullptr);
  EXPECT_NE(find_app_handle(*first), find_app_handle(*second));
  EXPECT_EQ(find_app_handle(*first)->data_dir(), first_dir.path());
  EXPECT_EQ(find_app_handle(*second)->data_dir(), second_dir.path());

  // The blocking entry runs a command that needs the handle with the one of
  // the state it was given; releasing one set-up leaves the other whole.
  auto data_dir_of = [](AppState& state) {
    // The reply names the data directory of the handle that served the command, which shows which
    // set-up it reached. If the field were absent, the empty default would fail the comparison.
    auto reply = invoke_command(state, "get_system_info", nlohmann::ordered_json::object());
    EXPECT_EQ(reply.kind, CommandReplyKind::ok) << reply.value.dump();
    return reply.value.value("data_dir", std::string());
  };
  EXPECT_EQ(data_dir_of(*first), first_dir.path().string());
  EXPECT_EQ(data_dir_of(*second), second_dir.path().string());
  first.reset();
  EXPECT_EQ(data_dir_of(*second), second_dir.path().string());
}

TEST(HeadlessSetup, AStateMadeOnItsOwnHasNoHandle) {
  TempDataDir dir;
  // No set-up runs in this test, so the folder for the database has to be made by hand.
  std::filesystem::create_directories(dir.path());
  auto connection = database::Connection::open(dir / "app.db").value();
  AppState state(std::move(connection), KeyCipher(KeyCipher::Key{}));
  EXPECT_EQ(find_app_handle(state), nullptr);
  auto reply = invoke_command(state, "get_system_info", nlohmann::ordered_json::object());
  // A command that needs the handle must answer with an error reply when the state has none.
  EXPECT_EQ(reply.kind, CommandReplyKind::argument_error);
  EXPECT_NE(reply.value.dump().find("state not managed"), std::string::npos) << reply.value.dump();
}

TEST(HeadlessSetup, DefaultDataDirFollowsAnAbsoluteXdgThenHome) {
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointers serve only to tell whether a variable was set.
  std::string saved_xdg = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";

  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* expected;  // null: no directory
  };
  // An empty, unset or relative XDG_DATA_HOME is passed over in favour of .local/share under HOME.
  // With HOME empty too, there is no directory at all, rather than a path relative to the working
  // directory.
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/com.quarnelle.app"},
      {"", "/home/u", "/home/u/.local/share/com.quarnelle.app"},
      {nullptr, "/home/u", "/home/u/.local/share/com.quarnelle.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.quarnelle.app"},
      {"./data", "/home/u", "/home/u/.local/share/com.quarnelle.app"},
      {"relative/data", "", nullptr},
  };
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_DATA_HOME", c.xdg, 1); else ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", c.home, 1);
    auto dir = default_data_dir();
    std::string label = fmt::format("XDG_DATA_HOME={} HOME={}", c.xdg ? c.xdg : "(unset)", c.home);
    if (c.expected) {
      ASSERT_TRUE(dir.has_value()) << label;
      EXPECT_EQ(*dir, fs::path(c.expected)) << label;
    } else {
      EXPECT_FALSE(dir.has_value()) << label;
    }
  }

  // A variable that was not set before is removed again, not left as an empty string.
  if (old_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  if (old_home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
}  // namespace quarnelle
