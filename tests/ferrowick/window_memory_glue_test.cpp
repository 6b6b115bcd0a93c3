// The window-position memory driven as the shell drives it, with a fake
// window on fake monitors, a manual clock and manual timers: every settle
// time is passed by advancing the clock, never by sleeping.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "ferrowick/window_memory/glue.h"

namespace ferrowick::window_memory {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

class FakeWindow final : public WindowHost {
 public:
  std::vector<ConnectedMonitor> screens;
  std::size_t primary = 0;
  Point position{0, 0};
  Size size{1540, 880};
  double scale = 1.0;
  bool minimized = false, maximized = false, visible = false;
  int moves = 0;

  std::vector<ConnectedMonitor> monitors() override { return screens; }
  std::optional<ConnectedMonitor> primary_monitor() override {
    if (primary >= screens.size()) return std::nullopt;
    return screens[primary];
  }
  std::optional<MonitorKey> current_monitor() override {
    // The monitor under the window's centre, as desktops report it.
    const std::int64_t cx = position.x + size.w / 2, cy = position.y + size.h / 2;
    for (const auto& s : screens) {
      if (cx >= s.key.x && cx < s.key.x + std::int64_t(s.key.w) && cy >= s.key.y && cy < s.key.y + std::int64_t(s.key.h)) {
        return s.key;
      }
    }
    return std::nullopt;
  }
  std::optional<Point> outer_position() override { return position; }
  std::optional<Size> outer_size() override { return size; }
  std::optional<Size> inner_size() override { return size; }
  std::optional<double> scale_factor() override { return scale; }
  bool is_minimized() override { return minimized; }
  bool is_maximized() override { return maximized; }
  bool is_visible() override { return visible; }
  void set_position(Point p) override {
    position = p;
    ++moves;
  }
  void set_inner_size(Size s) override { size = s; }
  void maximize() override { maximized = true; }
  void unmaximize() override { maximized = false; }
  void unminimize() override { minimized = false; }
  void show() override { visible = true; }
  void focus() override {}
};

const ConnectedMonitor kMain{{"DP-1", 0, 0, 2560, 1440}, 2560, 1400, 1.0};
const ConnectedMonitor kSide{{"HDMI-1", 2560, 0, 1920, 1080}, 1920, 1080, 1.0};

class WindowMemoryGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ferrowick-winpos-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    window_.screens = {kMain};
    window_.position = {510, 280};
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<WindowMemory> make_memory() {
    WindowMemoryEnv env;
    env.find_window = [this](const std::string& label) -> WindowHost* { return label == "main" ? &window_ : nullptr; };
    env.run_after = [this](std::chrono::milliseconds delay, std::function<void()> task) {
      timers_.push_back({now_ + delay, std::move(task)});
    };
    env.now = [this] { return now_; };
    env.config_dir = dir_;
    env.minimum_logical_size = [](const std::string&) -> std::optional<Size> { return Size{900, 600}; };
    return std::make_unique<WindowMemory>(std::move(env));
  }

  // Start-up as the set-up step does it: place, show, record.
  std::unique_ptr<WindowMemory> start() {
    auto memory = make_memory();
    memory->init_window_memory({"main", std::nullopt});
    window_.visible = true;
    memory->record_placement("启动显示后");
    return memory;
  }

  // Moves the clock, running due timers in their order.
  void advance(std::chrono::milliseconds by) {
    const TimePoint end = now_ + by;
    for (;;) {
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const auto& a, const auto& b) { return a.due < b.due; });
      if (next == timers_.end() || next->due > end) break;
      now_ = next->due;
      auto task = std::move(next->task);
      timers_.erase(next);
      task();
    }
    now_ = end;
  }

  void user_moves_to(WindowMemory& memory, Point p) {
    window_.position = p;
    memory.on_window_geometry_event();
  }

  void change_screens(WindowMemory& memory, std::vector<ConnectedMonitor> screens) {
    window_.screens = std::move(screens);
    memory.on_window_geometry_event();
  }

  std::string file_text() {
    std::ifstream in(dir_ / kMemoryFileName);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  struct Timer {
    TimePoint due;
    std::function<void()> task;
  };
  std::filesystem::path dir_;
  FakeWindow window_;
  TimePoint now_{std::chrono::hours(1)};
  std::vector<Timer> timers_;
};

TEST_F(WindowMemoryGlue, ABurstOfMovesWritesOnceAfterTheLast) {
  auto memory = start();
  for (int i = 0; i < 5; ++i) {
    user_moves_to(*memory, {600 + i * 10, 300});
    advance(300ms);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / kMemoryFileName));  // each move restarted the wait
  advance(500ms);
  EXPECT_NE(file_text().find(R"("rel_x":640,"rel_y":300)"), std::string::npos) << file_text();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "window-memory.json.tmp"));
}

TEST_F(WindowMemoryGlue, TheNextStartPutsTheWindowBack) {
  {
    auto memory = start();
    user_moves_to(*memory, {700, 120});
    advance(1s);
  }
  window_ = FakeWindow{};
  window_.screens = {kMain};
  window_.position = {510, 280};
  auto memory = make_memory();
  memory->init_window_memory({"main", std::nullopt});
  EXPECT_EQ(window_.position.x, 700);
  EXPECT_EQ(window_.position.y, 120);
}

TEST_F(WindowMemoryGlue, CorrectionLeavesAWindowWithinFourPixels) {
  auto memory = start();  // slot at (510,280)
  window_.position = {514, 276};
  EXPECT_FALSE(memory->correct_placement("测试"));
  window_.position = {515, 280};
  EXPECT_TRUE(memory->correct_placement("测试"));
  EXPECT_EQ(window_.position.x, 510);
}

TEST_F(WindowMemoryGlue, AShrunkWindowIsNotRecorded) {
  auto memory = start();
  window_.size = {898, 700};  // below the 900 x 600 minimum by more than a pixel
  user_moves_to(*memory, {10, 10});
  EXPECT_EQ(memory->memory_snapshot().layouts.begin()->second.placement.rel_x, 510);
  window_.size = {899, 700};  // within a pixel of the minimum still counts
  user_moves_to(*memory, {12, 10});
  EXPECT_EQ(memory->memory_snapshot().layouts.begin()->second.placement.rel_x, 12);
}

TEST_F(WindowMemoryGlue, UnpluggingAndReplugging) {
  window_.screens = {kMain, kSide};
  auto memory = start();
  user_moves_to(*memory, {2660, 100});  // onto the side monitor: slot of "1920x1080+2560x1440"
  advance(1s);

  // The side monitor goes; the desktop leaves the window where it was.
  window_.scale = 2.0;  // the window still counts the old monitor's scale
  change_screens(*memory, {kMain});
  advance(1699ms);
  EXPECT_EQ(window_.position.x, 2660);  // nothing before the settle time
  advance(1ms);
  // No slot for the main monitor alone: centred on the primary, scaled by
  // primary scale / window scale.
  EXPECT_EQ(window_.size.w, 770u);
  EXPECT_EQ(window_.size.h, 440u);
  EXPECT_EQ(window_.position.x, (2560 - 770) / 2);
  EXPECT_EQ(window_.position.y, (1440 - 440) / 2);
  window_.scale = 1.0;

  // Plugging it back in puts the window back into the earlier combination's slot.
  change_screens(*memory, {kMain, kSide});
  advance(1700ms);
  EXPECT_EQ(window_.position.x, 2660);
  EXPECT_EQ(window_.position.y, 100);
  advance(10s);
}

TEST_F(WindowMemoryGlue, ADesktopMoveOntoAnotherMonitorSoonAfterAChangeIsNotRecorded) {
  window_.screens = {kMain, kSide};
  auto memory = start();  // slot on the main monitor
  // The side monitor is moved down: a new monitor set.
  change_screens(*memory, {kMain, {{"HDMI-1", 2560, 200, 1920, 1080}, 1920, 1080, 1.0}});
  advance(7s);  // both settle checks ran; the change is 7 s old
  user_moves_to(*memory, {2700, 300});
  EXPECT_EQ(memory->memory_snapshot().layouts.begin()->second.placement.monitor.name, "DP-1");
  advance(30s);
  user_moves_to(*memory, {2700, 310});
  EXPECT_EQ(memory->memory_snapshot().layouts.begin()->second.placement.monitor.name, "HDMI-1");
}

TEST_F(WindowMemoryGlue, OnlyAWindowMinimizedByTheChangeIsRestored) {
  struct Case {
    const char* label;
    std::chrono::milliseconds minimized_before_change;
    bool restored;
  };
  for (const Case c : {Case{"minimized by the change", 1s, true}, Case{"minimized long before", 10s, false}}) {
    SCOPED_TRACE(c.label);
    SetUp();
    timers_.clear();
    window_.screens = {kMain, kSide};
    auto memory = start();
    advance(1s);
    window_.minimized = true;
    memory->on_window_geometry_event();
    advance(c.minimized_before_change);
    change_screens(*memory, {kMain});
    advance(1700ms);
    EXPECT_EQ(!window_.minimized, c.restored);
    advance(10s);
  }
}

TEST_F(WindowMemoryGlue, TheOlderFileIsTakenOverWhenItsMonitorIsThePrimary) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / kMemoryFileName) << "{broken";
  std::ofstream(dir_ / kOldPlacementFileName)
      << R"({"monitor":{"name":"DP-1","x":0,"y":0,"w":2560,"h":1440},"rel_x":33,"rel_y":44,"w":1500,"h":900,"maximized":false})";
  auto memory = make_memory();
  memory->init_window_memory({"main", std::nullopt});
  EXPECT_EQ(window_.position.x, 33);
  EXPECT_EQ(window_.position.y, 44);
  advance(800ms);
  EXPECT_NE(file_text().find(R"("2560x1440":{"placement":{"monitor":{"name":"DP-1")"), std::string::npos)
      << file_text();
}

TEST_F(WindowMemoryGlue, RecallShowsAndCorrectsTheWindow) {
  auto memory = start();
  window_.visible = false;
  window_.position = {3000, 3000};  // off every monitor
  memory->recall_main_window("托盘菜单");
  EXPECT_TRUE(window_.visible);
  EXPECT_EQ(window_.position.x, 510);
}

}  // namespace
}  // namespace ferrowick::window_memory
