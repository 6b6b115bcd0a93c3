// The desktop program under Xvfb: start-up, window, single instance, close
// requests, the order of command calls and the page painting beside them,
// permissions, media scope, content-security policy and tray.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "font_match.h"
#include "gui_harness.h"

namespace quarnelle::gui_test {
namespace {

class ShellGui : public ::testing::Test {
 protected:
  void SetUp() override { Xvfb::instance(); }

  // Starts the program and waits until its window is mapped and its page ran.
  // As a rule it must become the first instance; `first_instance` false
  // starts it as it comes (a test's own listener holds the port).
  void start(AppProcess& app, bool first_instance = true) {
    if (first_instance) {
      ASSERT_TRUE(app.start_first_instance()) << "the program did not become the first instance\n" << app.log();
    } else {
      app.start();
    }
    ASSERT_TRUE(wait_until([&] {
      auto window = find_x_window("Quarnelle", app.pid());
      return window && window->viewable;
    })) << app.log();
    ASSERT_TRUE(app.wait_page_ready()) << app.log();
  }

  XWindowInfo main_window(AppProcess& app) {
    auto window = find_x_window("Quarnelle", app.pid());
    EXPECT_TRUE(window.has_value());
    return window.value_or(XWindowInfo{});
  }

  TempDir temp_;
};

TEST_F(ShellGui, FirstStartShowsTheCentredWindowAndItsPage) {
  AppProcess app(temp_.path());
  start(app);
  const XWindowInfo window = main_window(app);
  EXPECT_EQ(window.width, 1540u);
  EXPECT_EQ(window.height, 880u);
  EXPECT_EQ(window.x, (1920 - 1540) / 2);
  EXPECT_EQ(window.y, (1080 - 880) / 2);

  // Let the page paint, then keep a picture of it for people to look at.
  app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  EXPECT_TRUE(save_screenshot(window, std::filesystem::path(GUI_ARTIFACT_DIR) / "main-window.png"));

  EXPECT_EQ(app.eval("return document.querySelector('.titlebar-title').textContent;"), "Quarnelle");
  // The stylesheet applied (served with its type, allowed by the policy).
  EXPECT_EQ(app.eval("return getComputedStyle(document.querySelector('.titlebar')).height;"), "36px");
  // The first placement is recorded and written within a moment.
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(app.config_dir() / "window-memory.json"); }));
}

// Chinese text shows as empty boxes unless the font chosen for it has its
// characters: fontconfig's match for the heading's font stack, language and
// weight must cover every character of the heading.
TEST_F(ShellGui, TheHeadingIsDrawnWithAFontThatHasItsChineseCharacters) {
  AppProcess app(temp_.path());
  start(app);
  const Json heading = app.eval(R"JS(
    const heading = document.querySelector('h1');
    const style = getComputedStyle(heading);
    return { text: heading.textContent, family: style.fontFamily, weight: Number(style.fontWeight),
             lang: document.documentElement.lang };)JS");
  ASSERT_TRUE(heading.is_object()) << heading;
  const std::string text = heading["text"];
  ASSERT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xE0; }))
      << "the heading holds no Chinese text: " << text;
  EXPECT_EQ(heading["lang"], "zh-CN");
  const std::string stack = heading["family"];
  const auto font = match_font(css_font_families(stack), "zh-cn", heading["weight"].get<int>(), text);
  ASSERT_TRUE(font.has_value()) << "fontconfig matched nothing for " << stack;
  EXPECT_TRUE(font->missing.empty()) << "fontconfig chose \"" << font->family << "\" for " << stack << ", which lacks "
                                     << font->missing.size() << " of the characters of \"" << text << "\"";
}

// The tests run as on a machine without a session bus, hence without a tray:
// the start prints no GTK, GLib or D-Bus warnings (its own, the libraries' or
// the web processes'), and one line says that the tray icon is left out.
TEST_F(ShellGui, WithoutASessionBusTheStartIsQuietAndLeavesOutTheTrayIcon) {
  AppProcess app(temp_.path());
  start(app);
  app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  const std::string log = app.log();
  std::istringstream lines(log);
  std::string line;
  int tray_lines = 0;
  while (std::getline(lines, line)) {
    for (const char* noise : {"-WARNING **", "-CRITICAL **", "-ERROR **", "-Message:", "[warning]", "[error]"}) {
      EXPECT_EQ(line.find(noise), std::string::npos) << line;
    }
    if (line.find("[info] [quarnelle_lib] 没有会话总线，不显示系统托盘图标（") != std::string::npos) ++tray_lines;
  }
  EXPECT_EQ(tray_lines, 1) << log;
  EXPECT_EQ(log.find("系统托盘初始化完成"), std::string::npos);
  // The menu is still there for the update item's state.
  EXPECT_EQ(app.control({{"op", "tray"}})["menu"], (Json{"show", "quit"}));
}

TEST_F(ShellGui, SecondStartHandsOverAndTheFirstWindowComesBack) {
  AppProcess app(temp_.path());
  start(app);
  app.eval("await window.__QUARNELLE_IPC__.invoke('plugin:window|hide'); return true;");
  ASSERT_TRUE(wait_until([&] { return !main_window(app).viewable; }));

  const auto started = std::chrono::steady_clock::now();
  const auto second = run_second_start(temp_.path());
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->exited);
  EXPECT_EQ(second->code, 0);
  // A second start that failed to hand over would run on as a full program
  // and never end; how fast it ends is a figure, not a verdict.
  std::printf("second start ended after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  EXPECT_TRUE(wait_until([&] { return main_window(app).viewable; }));
  EXPECT_TRUE(app.running());
  EXPECT_NE(app.log().find("[winpos] 唤回主窗口（二次启动）"), std::string::npos);
}

TEST_F(ShellGui, CommandsTravelThroughTheBridgeWithOneAnswerEach) {
  AppProcess app(temp_.path());
  start(app);
  const Json result = app.eval(R"JS(
    const call = (cmd, args) => window.__QUARNELLE_IPC__.invoke(cmd, args).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    return {
      set: await call('set_config', { key: 'quarnelle.note', value: '你好' }),
      get: await call('get_config', { key: 'quarnelle.note' }),
      missing: await call('get_config', { key: 'nope' }),
      blank: await call('set_config', { key: '', value: 'x' }),
      badArgs: await call('get_config', { key: 3 }),
      noArgs: await call('get_config'),
      wrongCase: await call('Get_Config', { key: 'a' }),
      info: await call('get_system_info', {}),
    };)JS");
  EXPECT_EQ(result["set"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(result["get"], (Json{{"ok", true}, {"value", "你好"}}));
  EXPECT_EQ(result["missing"],
            (Json{{"ok", false}, {"error", {{"code", "NOT_FOUND"}, {"message", "未找到: 配置项 'nope' 不存在"}}}}));
  EXPECT_EQ(result["blank"]["error"]["code"], "INVALID_INPUT");
  ASSERT_TRUE(result["badArgs"]["error"].is_string());  // an argument error is a plain string
  EXPECT_TRUE(result["badArgs"]["error"].get<std::string>().starts_with("invalid args `key` for command `get_config`"));
  EXPECT_EQ(result["noArgs"]["error"],
            "invalid args `key` for command `get_config`: command get_config missing required key key");
  EXPECT_EQ(result["wrongCase"], (Json{{"ok", false}, {"error", "Command Get_Config not found"}}));
  EXPECT_EQ(result["info"]["value"]["data_dir"], app.data_dir().string());
  // The set-up behind the bridge made the data directory's files.
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "app.db"));
  EXPECT_EQ(std::filesystem::file_size(app.data_dir() / "master.key"), 32u);
}

TEST_F(ShellGui, ThePageListsAndCreatesWorks) {
  AppProcess app(temp_.path());
  start(app);
  const Json probe =
      app.eval("return await window.__QUARNELLE_IPC__.invoke('list_projects', {}).then(() => 'ok', (e) => e);");
  if (probe == "Command list_projects not found") GTEST_SKIP() << "the project commands are not built yet";
  // As a user does it: type a title, press the button, see the card.
  app.eval(R"JS(
    document.getElementById('new-title').value = '星海余烬';
    document.getElementById('create-work').requestSubmit();
    return true;)JS");
  EXPECT_TRUE(wait_until([&] {
    return app.eval("return Array.from(document.querySelectorAll('.work-title')).map((n) => n.textContent);") ==
           Json{"星海余烬"};
  })) << app.log();
  // A blank title is refused by the command, and the page shows its message.
  app.eval(
      "document.getElementById('new-title').value = '  '; document.getElementById('create-work').requestSubmit(); return true;");
  EXPECT_TRUE(wait_until(
      [&] { return app.eval("return document.getElementById('works-error').textContent;") == "书名不能为空"; }));
  app.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
  save_screenshot(main_window(app), std::filesystem::path(GUI_ARTIFACT_DIR) / "works-list.png");
}

// A listener on 47620 that is not the program: silent, or sending 28 other bytes.
class ForeignListener {
 public:
  explicit ForeignListener(std::string greeting) : greeting_(std::move(greeting)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(47620);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 16) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        if (!greeting_.empty()) send(client, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
        clients_.push_back(client);  // kept open: the newcomer must time out by itself
      }
    });
  }
  ~ForeignListener() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int c : clients_) close(c);
  }
  bool bound() const { return bound_; }

 private:
  std::string greeting_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::vector<int> clients_;
  std::thread thread_;
};

TEST_F(ShellGui, AForeignListenerOnThePortLeavesTheProgramRunningUnguarded) {
  for (const std::string& greeting : {std::string(), std::string(28, 'X')}) {
    SCOPED_TRACE(greeting.empty() ? "silent listener" : "28 wrong bytes");
    TempDir folder;
    // The port may be held by another run of the program on this machine for
    // a while; take it once it is free.
    std::unique_ptr<ForeignListener> listener;
    ASSERT_TRUE(wait_until(
        [&] {
          if (!wait_for_free_instance_port()) return false;
          listener = std::make_unique<ForeignListener>(greeting);
          return listener->bound();
        },
        kPortWait));
    AppProcess app(folder.path());
    start(app, false);
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(holds_instance_port(app.pid()));
    app.kill_now();
  }
}

TEST_F(ShellGui, TheCloseButtonReachesThePageAndTheProgramStays) {
  AppProcess app(temp_.path());
  start(app);
  // The desktop's close button (WM_DELETE_WINDOW) ...
  send_close_request(main_window(app).id);
  EXPECT_TRUE(wait_until([&] { return app.eval("return document.body.dataset.closeRequests || '0';") == "1"; }));
  // The dialog is loaded when it is first asked for.
  EXPECT_TRUE(wait_until([&] {
    return app.eval(
               "const el = document.getElementById('close-dialog'); return el !== null && el.offsetParent !== null;") ==
           true;
  }));
  // ... and the page's own close button both arrive as "close-requested".
  app.eval(
      "document.getElementById('close-cancel').click(); document.getElementById('win-close').click(); return true;");
  EXPECT_TRUE(wait_until([&] { return app.eval("return document.body.dataset.closeRequests || '0';") == "2"; }));
  EXPECT_TRUE(app.running());
  EXPECT_TRUE(main_window(app).viewable);
}

TEST_F(ShellGui, WithTheExitPreferenceClosingEndsTheProgramWithZero) {
  AppProcess app(temp_.path());
  start(app);
  app.eval("window.localStorage.setItem('quarnelle.closeBehavior', 'exit'); return true;");
  send_close_request(main_window(app).id);
  const auto exit = app.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
}

// The value of a setting as app.db holds it, read with SQLite itself.
std::optional<std::string> stored_setting(const std::filesystem::path& db_file, const std::string& key) {
  sqlite3* db = nullptr;
  std::optional<std::string> value;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM app_config WHERE key = ?1", -1, &select, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(select, 1, key.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(select) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return value;
}

// While another process holds the data folder, the start ends with the
// lock's text before the window's web view writes anything there; once the
// folder is free again the program starts on it as usual.
TEST_F(ShellGui, ADataFolderHeldByAnotherProcessIsLeftUntouched) {
  AppProcess app(temp_.path());
  std::filesystem::create_directories(app.data_dir());
  const int holder = ::open((app.data_dir() / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(wait_for_free_instance_port());
  app.start();
  const auto exit = app.wait_exit();
  ::close(holder);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 101);
  EXPECT_NE(app.log().find("数据目录正被另一个 Quarnelle 进程使用：" + app.data_dir().string()), std::string::npos)
      << app.log();
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "webview"));
  EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "app.db"));

  AppProcess again(temp_.path());
  start(again);
  EXPECT_EQ(again.eval("return await window.__QUARNELLE_IPC__.invoke('set_config', "
                       "{ key: 'quarnelle.note', value: '你好' });"),
            nullptr);
}

// An orderly end closes the database: what the session wrote is in app.db
// itself and no write-ahead log (app.db-wal, app.db-shm) is left beside it.
TEST_F(ShellGui, AnOrderlyQuitClosesTheDatabaseAndLeavesNoWriteAheadLog) {
  struct Case {
    const char* how;
    std::function<void(AppProcess&)> quit;
  };
  const Case cases[] = {
      {"the tray's quit item",
       [](AppProcess& app) {
         app.control({{"op", "tray"}, {"activate", "quit"}});
       }},
      {"the page's exit",
       [](AppProcess& app) {
         app.eval("window.__QUARNELLE_IPC__.invoke('plugin:process|exit', { code: 0 }); return true;");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TempDir folder;
    AppProcess app(folder.path());
    start(app);
    ASSERT_EQ(app.eval("return await window.__QUARNELLE_IPC__.invoke('set_config', "
                       "{ key: 'quarnelle.note', value: '你好' });"),
              nullptr);
    // The session writes through the log.
    ASSERT_TRUE(std::filesystem::exists(app.data_dir() / "app.db-wal"));
    c.quit(app);
    const auto exit = app.wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "app.db-wal"));
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "app.db-shm"));
    EXPECT_EQ(stored_setting(app.data_dir() / "app.db", "quarnelle.note"), "你好");
  }
}

// A quit while a command is stuck in a read that never returns (a hung
// file; here a FIFO nobody writes) still ends the process within seconds,
// with what was saved before kept and the data folder free again; also when
// the stuck command holds the database.
TEST_F(ShellGui, AQuitWhileACommandIsStuckInAReadEndsTheProgramWithinSeconds) {
  for (const bool hold_database : {false, true}) {
    SCOPED_TRACE(hold_database ? "the stuck command holds the database" : "the stuck command holds nothing");
    TempDir folder;
    AppProcess app(folder.path());
    start(app);
    ASSERT_EQ(app.eval("return await window.__QUARNELLE_IPC__.invoke('set_config', "
                       "{ key: 'quarnelle.note', value: '你好' });"),
              nullptr);
    const auto fifo = folder.path() / "hung";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(app.control({{"op", "stall_command_worker"}, {"fifo", fifo.string()}, {"hold_database", hold_database}}),
              (Json{{"ok", true}}));
    // The window itself answers on.
    EXPECT_EQ(app.eval("return 1 + 1;"), 2);
    const auto asked = std::chrono::steady_clock::now();
    app.control({{"op", "tray"}, {"activate", "quit"}});
    const auto exit = app.wait_exit(5s);
    ASSERT_TRUE(exit.has_value()) << "the program was still running 5 s after the quit\n" << app.log();
    std::printf("ended %.1f s after the quit\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    EXPECT_NE(app.log().find("疑似卡在读取中"), std::string::npos) << app.log();
    const int lock = ::open((app.data_dir() / "app.lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the data folder is still locked";
    ::close(lock);
    EXPECT_EQ(stored_setting(app.data_dir() / "app.db", "quarnelle.note"), "你好");
  }
}

// A save made while an AI client's import holds the database for about 5 s,
// then a quit: the command waits for the lock behind work that moves, so
// the quit waits for it (the stuck-read guard of the previous test does not
// take it for a stuck one), and after a restart the chapter holds the text.
TEST_F(ShellGui, AQuitRightAfterASaveBehindAnImportHoldingTheDatabaseKeepsTheSave) {
  TempDir folder;
  Json chapter;
  {
    AppProcess app(folder.path());
    start(app);
    chapter = app.eval(R"JS(
      const ipc = window.__QUARNELLE_IPC__;
      const work = await ipc.invoke('create_project', { input: { title: '雨夜' } });
      return await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章', content: '旧稿' } });)JS");
    ASSERT_TRUE(chapter.is_number_integer()) << chapter.dump() << app.log();
    ASSERT_EQ(app.control({{"op", "import_holding_database"}, {"ms", 5000}}), (Json{{"ok", true}}));
    // The save is sent and not awaited: it waits for the lock on the worker.
    ASSERT_EQ(app.eval("window.__QUARNELLE_IPC__.invoke('save_chapter_content', { id: " + chapter.dump() +
                       ", content: '最后一次保存的正文' }); return true;"),
              true);
    std::this_thread::sleep_for(500ms);
    const auto asked = std::chrono::steady_clock::now();
    app.control({{"op", "tray"}, {"activate", "quit"}});
    const auto exit = app.wait_exit(40s);
    ASSERT_TRUE(exit.has_value()) << "the program was still running 40 s after the quit\n" << app.log();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::printf("ended %.1f s after the quit\n", took);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(app.log().find("疑似卡在读取中"), std::string::npos) << app.log();
  }
  AppProcess again(folder.path());
  start(again);
  EXPECT_EQ(again.eval("return (await window.__QUARNELLE_IPC__.invoke('get_chapter', { id: " + chapter.dump() +
                       " })).content;"),
            "最后一次保存的正文");
}

// A work whose shots carry `pictures` finished pictures of `mib` MiB each,
// made in no time: the records through the page's bridge, the picture files
// sparse (an export still reads and writes every byte of them), set on the
// shots in app.db as a finished generation leaves them. Answers the work's id.
std::int64_t make_large_work(AppProcess& app, int pictures, int mib) {
  const Json made = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const work = await ipc.invoke('create_project', { input: { title: '长篇' } });
    const chapter = await ipc.invoke('create_chapter', { input: { project_id: work, title: '第一章' } });
    const shots = [];
    for (let i = 0; i < )JS" +
                             std::to_string(pictures) + R"JS(; ++i) {
      shots.push(await ipc.invoke('create_storyboard_shot', { input: { project_id: work, chapter_id: chapter } }));
    }
    return { work, shots };)JS");
  EXPECT_TRUE(made.is_object()) << made.dump() << app.log();
  if (!made.is_object()) return 0;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2((app.data_dir() / "app.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 60000);  // the program writes the same file
  for (std::size_t i = 0; i < made["shots"].size(); ++i) {
    const std::string relative = fmt::format("storyboard_images/large/shot_{}.png", i);
    std::filesystem::create_directories((app.data_dir() / relative).parent_path());
    std::ofstream(app.data_dir() / relative, std::ios::binary).close();
    std::filesystem::resize_file(app.data_dir() / relative, static_cast<std::uintmax_t>(mib) << 20);
    sqlite3_stmt* update = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "UPDATE storyboard_shot SET image_path = ?1, status = 'done' WHERE id = ?2", -1,
                                 &update, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(update, 1, relative.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(update, 2, made["shots"][i].get<std::int64_t>());
    EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(update);
  }
  sqlite3_close(db);
  return made["work"].get<std::int64_t>();
}

// The large work of these tests: 1 GiB of pictures, whose export takes
// seconds (it reads, checksums and writes every byte).
constexpr int kLargeWorkPictures = 4;
constexpr int kLargeWorkPictureMiB = 256;
constexpr std::uintmax_t kLargeWorkBytes = std::uintmax_t{kLargeWorkPictures * kLargeWorkPictureMiB} << 20;

std::uintmax_t file_size_or_zero(const std::filesystem::path& file) {
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  return missing ? 0 : size;
}

// The program started with the large work in it; its export goes to `package_`.
class LargeWorkGui : public ShellGui {
 protected:
  void SetUp() override {
    ShellGui::SetUp();
    start(app_);
    work_ = make_large_work(app_, kLargeWorkPictures, kLargeWorkPictureMiB);
    ASSERT_NE(work_, 0);
  }

  AppProcess app_{temp_.path()};
  std::int64_t work_ = 0;
  std::filesystem::path package_ = temp_.path() / "large.zip";
};

// A long synchronous command (the export of a large work) runs beside the
// main loop: the page goes on painting while it runs, and the call sent right
// behind it (the deletion of the same work) waits for it, so the export still
// finds the work and the two answers come in the order of the calls.
TEST_F(LargeWorkGui, ThePageKeepsPaintingWhileALongCommandRunsAndTheNextCallWaitsItsTurn) {
  const Json run = app_.eval(fmt::format(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    // Each frame changes what is shown, so each one is painted and handed to
    // the window. The page's frames run in WebKit's own process: one that
    // changes nothing needs nothing of the window and would go on even while
    // the window's thread is held.
    const spot = document.createElement('div');
    spot.style.cssText = 'position: fixed; left: 0; top: 0; width: 64px; height: 64px; z-index: 99999';
    document.body.appendChild(spot);
    let shade = 0;
    const frame = () => new Promise((painted) => requestAnimationFrame((time) => {{
      shade = (shade + 37) % 256;
      spot.style.background = `rgb(${{shade}}, 0, 0)`;
      painted(time);
    }}));
    await frame();
    const order = [];
    const settle = (name, call) => call.then((value) => {{ order.push(name); return {{ ok: true, value }}; }},
                                             (error) => {{ order.push(name); return {{ ok: false, error }}; }});
    const sent = performance.now();
    const exported = settle('export', ipc.invoke('export_project_package',
                                                 {{ projectId: {0}, dest: {1}, includeMedia: true }}));
    const deleted = settle('delete', ipc.invoke('delete_project', {{ id: {0} }}));
    let exportAnswered = false;
    exported.then(() => {{ exportAnswered = true; }});
    // Every frame's time until the export has answered.
    const frames = [];
    while (!exportAnswered) frames.push(await frame());
    const exportMs = performance.now() - sent;
    let longestGap = 0;
    let previous = sent;
    for (const time of frames) {{
      longestGap = Math.max(longestGap, time - previous);
      previous = time;
    }}
    return {{ order, exported: await exported, deleted: await deleted, exportMs, frames: frames.length, longestGap }};)JS",
                                         work_, Json(package_.string()).dump()));
  ASSERT_TRUE(run.is_object()) << app_.log();
  std::printf("export of %d MiB: %.0f ms, %d frames, longest gap between frames %.1f ms\n",
              kLargeWorkPictures * kLargeWorkPictureMiB, run["exportMs"].get<double>(), run["frames"].get<int>(),
              run["longestGap"].get<double>());
  EXPECT_EQ(run["exported"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(run["deleted"], (Json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(run["order"], (Json{"export", "delete"}));
  EXPECT_GE(file_size_or_zero(package_), kLargeWorkBytes);
  // Without a long command there is nothing to show: a machine this fast
  // needs a larger work.
  ASSERT_GE(run["exportMs"].get<double>(), 500.0) << "the export ended too soon to tell";
  EXPECT_LE(run["longestGap"].get<double>(), 100.0) << "the page stopped painting while the export ran";
}

// Calls sent one after another without waiting take effect and answer in
// that order: each read sees the write sent just before it.
TEST_F(ShellGui, CallsSentBackToBackTakeEffectAndAnswerInTheirOrder) {
  AppProcess app(temp_.path());
  start(app);
  const Json order = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const order = [];
    const calls = [];
    for (let step = 0; step < 20; ++step) {
      calls.push(ipc.invoke('set_config', { key: 'quarnelle.step', value: String(step) })
          .then(() => order.push(`set ${step}`)));
      calls.push(ipc.invoke('get_config', { key: 'quarnelle.step' }).then((value) => order.push(`get ${value}`)));
    }
    await Promise.all(calls);
    return order;)JS");
  Json expected = Json::array();
  for (int step = 0; step < 20; ++step) {
    expected.push_back(fmt::format("set {}", step));
    expected.push_back(fmt::format("get {}", step));
  }
  EXPECT_EQ(order, expected);
}

// The page's exit ends the main loop at once, but the calls it sent before
// still run before the database closes: a setting saved behind a long export
// is kept, and the export is written whole.
TEST_F(LargeWorkGui, CallsSentJustBeforeThePagesExitStillRunBeforeTheProgramEnds) {
  app_.eval(fmt::format(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    ipc.invoke('export_project_package', {{ projectId: {}, dest: {}, includeMedia: true }});
    ipc.invoke('set_config', {{ key: 'quarnelle.note', value: '退出前' }});
    ipc.invoke('plugin:process|exit', {{ code: 0 }});
    return true;)JS",
                        work_, Json(package_.string()).dump()));
  const auto exit = app_.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(stored_setting(app_.data_dir() / "app.db", "quarnelle.note"), "退出前");
  EXPECT_GE(file_size_or_zero(package_), kLargeWorkBytes);
  EXPECT_FALSE(std::filesystem::exists(app_.data_dir() / "app.db-wal"));
}

TEST_F(ShellGui, ConfirmOpensANativeDialogThatAnswersThePage) {
  AppProcess app(temp_.path());
  start(app);
  const auto before = viewable_x_windows(app.pid()).size();
  app.eval(
      "window.confirm('确定要删除吗？').then((answer) => { document.body.dataset.confirmed = String(answer); }); "
      "return true;");
  std::optional<XWindowInfo> dialog;
  ASSERT_TRUE(wait_until([&] {
    const auto windows = viewable_x_windows(app.pid());
    if (windows.size() <= before) return false;
    for (const auto& w : windows) {
      if (w.id != main_window(app).id) dialog = w;
    }
    return dialog.has_value();
  }));
  save_screenshot(main_window(app), std::filesystem::path(GUI_ARTIFACT_DIR) / "confirm-dialog.png");
  send_close_request(dialog->id);  // closing the dialog is a "no"
  EXPECT_TRUE(wait_until([&] { return app.eval("return document.body.dataset.confirmed || '';") == "false"; }));
}

TEST_F(ShellGui, RestartStartsTheProgramAnewAsTheFirstInstance) {
  AppProcess app(temp_.path());
  start(app);
  const Json first_origin = app.eval("return performance.timeOrigin;");
  app.eval("window.__QUARNELLE_IPC__.invoke('plugin:process|restart'); return true;");
  // Same process id (the program replaces its own image), a new page, the port held again.
  ASSERT_TRUE(wait_until([&] {
    const Json origin = app.eval("return performance.timeOrigin;");
    return origin.is_number() && origin != first_origin;
  })) << app.log();
  EXPECT_TRUE(app.wait_page_ready());
  EXPECT_TRUE(wait_until([&] { return main_window(app).viewable; }));
  EXPECT_TRUE(wait_until([&] { return holds_instance_port(app.pid()); }));
  const auto second = run_second_start(temp_.path());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->code, 0);
}

TEST_F(ShellGui, PluginCommandsOutsideThePermissionTableAreRefused) {
  AppProcess app(temp_.path());
  start(app);
  const char* outcome = R"JS(
    const tryCall = (cmd, args) => window.__QUARNELLE_IPC__.invoke(cmd, args).then(
        (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    return {
      version: await tryCall('plugin:app|version'),
      setSize: await tryCall('plugin:window|set_size', { width: 10, height: 10 }),
      show: await tryCall('plugin:window|show'),
      openPath: await tryCall('plugin:opener|open_path', { path: '/etc/passwd' }),
      fileUrl: await tryCall('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
      storeOutside: await tryCall('plugin:store|load', { path: '../../escape.json' }),
      unknown: await tryCall('no_such_command', {}),
      // Granted, but with arguments of the wrong type: an error answer, no dialog.
      messageNumber: await tryCall('plugin:dialog|message', { message: 5 }),
      openBadFilter: await tryCall('plugin:dialog|open', { options: { filters: [3] } }),
    };)JS";
  const Json result = app.eval(outcome);
  EXPECT_EQ(result["version"], (Json{{"ok", true}, {"value", "1.2.0"}}));
  for (const char* refused : {"setSize", "show", "openPath"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(result[refused]["ok"], false);
    EXPECT_NE(result[refused]["error"].get<std::string>().find("not allowed"), std::string::npos);
  }
  EXPECT_EQ(result["fileUrl"], (Json{{"ok", false}, {"error", "Not allowed to open url file:///etc/passwd"}}));
  EXPECT_EQ(result["storeOutside"]["ok"], false);
  EXPECT_EQ(result["unknown"], (Json{{"ok", false}, {"error", "Command no_such_command not found"}}));
  for (const auto& [name, command] :
       {std::pair{"messageNumber", "plugin:dialog|message"}, std::pair{"openBadFilter", "plugin:dialog|open"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result[name]["ok"], false);
    const Json& error = result[name]["error"];
    EXPECT_TRUE(error.is_string() &&
                error.get<std::string>().starts_with(fmt::format("invalid args for command `{}`", command)))
        << result[name];
  }
  EXPECT_TRUE(app.running());
  EXPECT_EQ(main_window(app).width, 1540u);

  // A granted plugin does its work: the store keeps values in the data directory.
  const Json stored = app.eval(R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const rid = await ipc.invoke('plugin:store|load', { path: 'prefs.json' });
    await ipc.invoke('plugin:store|set', { rid, key: 'theme', value: 'dark' });
    return await ipc.invoke('plugin:store|get', { rid, key: 'theme' });)JS");
  EXPECT_EQ(stored, (Json{"dark", true}));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "prefs.json"));
}

TEST_F(ShellGui, ThePageLoadsMediaOnlyInsideTheAssetScope) {
  AppProcess app(temp_.path());
  start(app);
  // A small PNG in several places.
  const std::filesystem::path icon = temp_.path() / "p.png";
  ASSERT_TRUE(write_small_png(icon));
  for (const char* folder : {"character_refs/3", "dev-materials", "storyboard_images", "storyboard_videos/.hidden"}) {
    std::filesystem::create_directories(app.data_dir() / folder);
    std::filesystem::copy_file(icon, app.data_dir() / folder / "p.png");
  }
  std::filesystem::create_directories(app.data_dir() / "imported_media");
  std::filesystem::create_symlink(app.data_dir() / "storyboard_images" / "p.png",
                                  app.data_dir() / "imported_media" / "link.png");
  const std::string script = R"JS(
    const load = (path) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(true);
      image.onerror = () => resolve(false);
      image.src = window.__QUARNELLE_IPC__.convertFileSrc(path);
    });
    const base = )JS" + Json(app.data_dir().string()).dump() +
                             R"JS(;
    return [await load(base + '/character_refs/3/p.png'), await load(base + '/dev-materials/p.png'),
            await load(base + '/storyboard_images/p.png'), await load(base + '/storyboard_videos/.hidden/p.png'),
            await load(base + '/imported_media/link.png'), await load('/etc/hostname')];)JS";
  EXPECT_EQ(app.eval(script), (Json{true, true, false, false, false, false}));
}

// Byte i of the patterned media files below.
char media_pattern_byte(std::uint64_t at) { return static_cast<char>((at * 31 + at / 65536) & 0xFF); }

// A file of `size` bytes of the pattern, written in pieces.
void write_patterned_file(const std::filesystem::path& file, std::uint64_t size) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::string piece;
  for (std::uint64_t at = 0; at < size;) {
    piece.clear();
    for (; piece.size() < (1u << 20) && at < size; ++at) piece.push_back(media_pattern_byte(at));
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

// The checksum the page computes below over bytes first .. first+length-1.
std::uint32_t pattern_checksum(std::uint64_t first, std::uint64_t length) {
  std::uint32_t sum = 0;
  for (std::uint64_t at = first; at < first + length; ++at)
    sum = sum * 31u + static_cast<unsigned char>(media_pattern_byte(at));
  return sum;
}

// The program's peak memory so far (VmHWM), in bytes.
std::uint64_t peak_memory_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// The page's helpers for media answers: one fetch read to its end through
// the body's reader (nothing kept but a count and a checksum).
constexpr std::string_view kMediaFetchScript = R"JS(
    const ipc = window.__QUARNELLE_IPC__;
    const ask = async (path, range) => {
      try {
        const answer = await fetch(ipc.convertFileSrc(path), range === null ? {} : { headers: { Range: range } });
        const reader = answer.body.getReader();
        let count = 0;
        let sum = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          for (let i = 0; i < value.length; ++i) sum = (Math.imul(sum, 31) + value[i]) >>> 0;
          count += value.length;
        }
        return { status: answer.status, range: answer.headers.get('Content-Range'),
                 declared: Number(answer.headers.get('Content-Length')), count, sum };
      } catch (error) {
        return { failed: String(error) };
      }
    };
)JS";

// The media scheme answers a byte range exactly, streams a long one without
// holding it in memory, gives the whole file for a malformed range and 416
// for one past the end, and refuses a FIFO in a media folder at once.
TEST_F(ShellGui, TheMediaSchemeAnswersRangesExactlyAndStreamsThem) {
  AppProcess app(temp_.path());
  start(app);
  const auto folder = app.data_dir() / "storyboard_videos" / "9";
  write_patterned_file(folder / "small.mp4", 1000);
  constexpr std::uint64_t kLongFile = 80ull << 20;
  write_patterned_file(folder / "long.mp4", kLongFile);
  ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
  const std::string base = Json(folder.string()).dump();

  struct Case {
    const char* range;  // null: no Range header
    int status;
    std::uint64_t first = 0;
    std::uint64_t length = 1000;
  };
  const Case cases[] = {
      {nullptr, 200},
      {"bytes=5-10", 206, 5, 6},
      {"bytes=-10", 206, 990, 10},
      {"bytes=000000000000000000000000005-10", 206, 5, 6},
      {"bytes=990-5000", 206, 990, 10},
      {"bytes=+5-10", 200},
      {"bytes=5-3", 200},
      {"bytes=1000-", 416, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range ? c.range : "no Range");
    const Json got = app.eval(std::string(kMediaFetchScript) + "return await ask(" + base + " + '/small.mp4', " +
                              (c.range ? Json(c.range).dump() : "null") + ");");
    ASSERT_FALSE(got.contains("failed")) << got;
    EXPECT_EQ(got["status"], c.status) << got;
    EXPECT_EQ(got["count"], c.length) << got;
    EXPECT_EQ(got["sum"], pattern_checksum(c.first, c.length)) << got;
    if (c.status == 206) {
      EXPECT_EQ(got["range"], fmt::format("bytes {}-{}/1000", c.first, c.first + c.length - 1)) << got;
    } else if (c.status == 416) {
      EXPECT_EQ(got["range"], "bytes */1000") << got;
    } else {
      EXPECT_EQ(got["range"], nullptr) << got;
    }
  }

  // 70,000,000 bytes from inside an 80 MiB file: served exactly, while the
  // program's peak memory stays where it was (the old answer held the whole
  // range, and refused one this long).
  const std::uint64_t peak_before = peak_memory_of(app.pid());
  const Json long_range =
      app.eval(std::string(kMediaFetchScript) + "return await ask(" + base + " + '/long.mp4', 'bytes=1000-70000999');");
  EXPECT_EQ(long_range["status"], 206) << long_range;
  EXPECT_EQ(long_range["declared"], 70'000'000) << long_range;
  EXPECT_EQ(long_range["count"], 70'000'000) << long_range;
  EXPECT_EQ(long_range["sum"], pattern_checksum(1000, 70'000'000)) << long_range;
  const std::uint64_t peak_after = peak_memory_of(app.pid());
  // The kernel's figure can read a little lower the second time (it takes
  // the larger of the recorded peak and the resident size now), so the two
  // are compared without subtracting.
  EXPECT_LT(peak_after, peak_before + (64ull << 20)) << "the program held the range in memory";
  // 24 ranges of 64 MiB at once arrive whole. (The web view queues what the
  // page has not read yet without limit: that figure is printed, not held
  // to a bound, as the program's own part holds no range in memory.)
  const Json parallel = app.eval(R"JS(
    const asks = [];
    for (let i = 0; i < 24; ++i) {
      const first = i * 65536;
      asks.push((async () => {
        const answer = await fetch(window.__QUARNELLE_IPC__.convertFileSrc()JS" +
                                 base + R"JS( + '/long.mp4'),
                                   { headers: { Range: `bytes=${first}-${first + 67108863}` } });
        const reader = answer.body.getReader();
        let count = 0;
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return count;
          count += value.length;
        }
      })().catch((error) => String(error)));
    }
    return await Promise.all(asks);)JS");
  EXPECT_EQ(parallel, Json(std::vector<std::uint64_t>(24, 64ull << 20)));
  std::printf(
      "program peak memory: %.0f MiB at the start, %.0f MiB after one 70 MB range, %.0f MiB after 24 "
      "ranges of 64 MiB at once\n",
      static_cast<double>(peak_before) / (1 << 20), static_cast<double>(peak_after) / (1 << 20),
      static_cast<double>(peak_memory_of(app.pid())) / (1 << 20));

  // A FIFO in a media folder: refused at once, and the window answers on.
  const auto asked = std::chrono::steady_clock::now();
  const Json fifo = app.eval(std::string(kMediaFetchScript) + "return await ask(" + base + " + '/pipe.mp4', null);");
  EXPECT_TRUE(fifo.contains("failed")) << fifo;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  EXPECT_EQ(app.eval("return 1 + 1;"), 2);
}

// A media file cut short while the page reads it fails the page's fetch; a
// short body is never taken for the whole file. The file is cut and grown
// again and again while the page fetches it whole.
TEST_F(ShellGui, AMediaFileCutShortWhileServedFailsThePagesFetch) {
  AppProcess app(temp_.path());
  start(app);
  const auto file = app.data_dir() / "storyboard_videos" / "9" / "cut.mp4";
  constexpr std::uint64_t kWhole = 80ull << 20;
  write_patterned_file(file, kWhole);
  std::atomic<bool> stop{false};
  std::thread cutter([&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    while (!stop && fd >= 0) {
      std::this_thread::sleep_for(7ms);
      if (::ftruncate(fd, 2 << 20) != 0) break;
      std::this_thread::sleep_for(3ms);
      if (::ftruncate(fd, static_cast<off_t>(kWhole)) != 0) break;
    }
    if (fd >= 0) ::close(fd);
  });
  const Json answers = app.eval(std::string(kMediaFetchScript) + R"JS(
    const answers = [];
    for (let i = 0; i < 20; ++i) answers.push(await ask()JS" +
                                Json(file.string()).dump() + R"JS(, null));
    return answers;)JS");
  stop = true;
  cutter.join();
  ASSERT_TRUE(answers.is_array()) << answers << app.log();
  int failed = 0;
  for (const Json& answer : answers) {
    if (answer.contains("failed")) {
      ++failed;
      continue;
    }
    EXPECT_EQ(answer["count"], answer["declared"]) << "a short body was taken as whole: " << answer;
  }
  std::printf("%d of %zu fetches failed on a cut file\n", failed, answers.size());
  EXPECT_GT(failed, 0) << answers;
  EXPECT_EQ(app.eval("return 1 + 1;"), 2);
}

TEST_F(ShellGui, ThePageRunsUnderTheContentSecurityPolicy) {
  AppProcess app(temp_.path());
  start(app);
  const Json result = app.eval(R"JS(
    let evalBlocked = false;
    try { new Function('return 1')(); } catch (error) { evalBlocked = true; }
    const inline = await new Promise((resolve) => {
      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      setTimeout(() => resolve(window.__inlineRan), 50);
    });
    return { evalBlocked, inlineRan: inline };)JS");
  EXPECT_EQ(result, (Json{{"evalBlocked", true}, {"inlineRan", false}}));
}

TEST_F(ShellGui, TheTrayShowsUpdatesAndItsQuitEndsTheProgramWithZero) {
  AppProcess app(temp_.path());
  start(app);
  auto tray = [&](const Json& request) { return app.control(request); };
  EXPECT_EQ(tray({{"op", "tray"}})["menu"], (Json{"show", "quit"}));
  // The page checks for updates 5 seconds after it loads; without a release
  // address that check only passes through "checking" back to "idle". Let it
  // happen first so that its events do not mix with the ones sent below.
  app.eval(
      "await new Promise((done) => { const tick = () => performance.now() > 6000 ? done() : "
      "setTimeout(tick, 100); tick(); }); return true;");

  const Json downloading = {{"phase", "downloading"}, {"version", "1.3.0"}, {"downloaded", 50}, {"total", 200}};
  tray({{"op", "emit"}, {"event", "updater://state"}, {"payload", downloading}});
  EXPECT_TRUE(wait_until([&] { return tray({{"op", "tray"}})["menu"] == Json{"show", "update-status", "quit"}; }));
  EXPECT_EQ(tray({{"op", "tray"}})["update_text"], "正在下载更新 25%");
  EXPECT_EQ(tray({{"op", "tray"}})["update_enabled"], false);
  EXPECT_TRUE(wait_until(
      [&] { return app.eval("return document.getElementById('update-text').textContent;") == "正在下载更新 25%"; }));

  const Json ready = {{"phase", "ready"}, {"version", nullptr}, {"downloaded", 200}, {"total", 200}};
  tray({{"op", "emit"}, {"event", "updater://state"}, {"payload", ready}});
  EXPECT_TRUE(wait_until([&] { return tray({{"op", "tray"}})["update_text"] == "重启更新到 新版本"; }));
  EXPECT_EQ(tray({{"op", "tray"}})["update_enabled"], true);
  // Choosing the item brings the window back; the updater itself knows no
  // release (its snapshot is idle), so the tray retries the download, and that
  // failure is logged.
  app.eval("await window.__QUARNELLE_IPC__.invoke('plugin:window|hide'); return true;");
  ASSERT_TRUE(wait_until([&] { return !main_window(app).viewable; }));
  tray({{"op", "tray"}, {"activate", "update-status"}});
  EXPECT_TRUE(wait_until([&] { return main_window(app).viewable; }));
  EXPECT_TRUE(wait_until([&] {
    return app.log().find("[warning] [quarnelle_lib::tray] [updater] 托盘重试下载失败：") != std::string::npos;
  })) << app.log();
  EXPECT_NE(app.log().find("[winpos] 唤回主窗口（托盘更新项）"), std::string::npos);

  const Json installing = {{"phase", "installing"}, {"version", "1.3.0"}, {"downloaded", 200}, {"total", 200}};
  tray({{"op", "emit"}, {"event", "updater://state"}, {"payload", installing}});
  EXPECT_TRUE(wait_until([&] { return tray({{"op", "tray"}})["menu"] == Json{"show", "quit"}; }));

  tray({{"op", "tray"}, {"activate", "quit"}});
  const auto exit = app.wait_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->code, 0);
}

TEST_F(ShellGui, TheWindowComesBackWhereItWasLeft) {
  {
    AppProcess app(temp_.path());
    start(app);
    const XWindowInfo window = main_window(app);
    move_x_window(window.id, 40, 60);
    // The move is recorded and saved about 800 ms after the last change.
    ASSERT_TRUE(wait_until([&] {
      std::ifstream in(app.config_dir() / "window-memory.json");
      std::stringstream text;
      text << in.rdbuf();
      return text.str().find("\"rel_x\":40,\"rel_y\":60") != std::string::npos;
    })) << app.log();
    app.kill_now();
  }
  AppProcess again(temp_.path());
  start(again);
  const XWindowInfo window = main_window(again);
  EXPECT_EQ(window.x, 40);
  EXPECT_EQ(window.y, 60);
  EXPECT_NE(again.log().find("[winpos] 启动：放回 screen@(0,0) 1920x1080 (40,60) 1540x880"), std::string::npos)
      << again.log();
}

}  // namespace
}  // namespace quarnelle::gui_test
