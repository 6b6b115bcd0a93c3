/*
 * Checks the calculations behind the window-position memory on plain values, with no window or
 * clock involved. Monitors are turned into keys and matched again after a change, offsets and
 * sizes are limited to the monitor, and placements are stored in slots that are dropped by last
 * use. The final tests derive what to record for a maximized window and take the memory through
 * its JSON text and back.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ferrowick/window_memory/logic.h"

namespace ferrowick::window_memory {
namespace {

// The two monitors stand side by side: kRight begins at x = 2560, where kLeft ends, so offsets on
// kRight differ from desktop coordinates by 2560.
const MonitorKey kLeft{"DP-1", 0, 0, 2560, 1440};
const MonitorKey kRight{"HDMI-1", 2560, 0, 1920, 1080};

// The size is fixed because the tests that use this look at slots and keys, not at the rectangle.
Placement at(MonitorKey monitor, int x, int y) { return {std::move(monitor), x, y, 1200, 800, false}; }

TEST(WindowMemoryLogic, KeysAndSignaturesIgnoreListingOrder) {
  // The key holds sizes only, in sorted order, so moving a monitor leaves it unchanged. The
  // signature below also holds names and positions and does change.
  EXPECT_EQ(monitor_combo_key({kLeft, kRight}), "1920x1080+2560x1440");
  EXPECT_EQ(monitor_combo_key({kRight, kLeft}), "1920x1080+2560x1440");
  EXPECT_EQ(monitor_signature({kLeft, kRight}), monitor_signature({kRight, kLeft}));
  EXPECT_EQ(monitor_signature({kLeft, {std::nullopt, 1, 2, 3, 4}}), "?@1,2,3x4|DP-1@0,0,2560x1440");
}

TEST(WindowMemoryLogic, Texts) {
  EXPECT_EQ(describe_monitor(kRight), "HDMI-1@(2560,0) 1920x1080");
  EXPECT_EQ(describe_monitors({kLeft, kRight}, kRight), "DP-1@(0,0) 2560x1440, [主]HDMI-1@(2560,0) 1920x1080");
  EXPECT_EQ(format_placement({kLeft, -5, 10, 800, 600, true}), "屏 DP-1@(0,0) 2560x1440 偏移(-5,10) 800x600 最大化");
  WindowSnapshot window;
  window.size = Size{1540, 880};
  window.visible = true;
  // Values that could not be read are still printed, the position as "?" and the monitor as 无.
  EXPECT_EQ(describe_window(window), "pos=? size=1540x880 屏=无 visible=true min=false max=false");
}

TEST(WindowMemoryLogic, MonitorMatching) {
  // HDMI-1 now stands below kLeft instead of to its right, so a match for kRight cannot come from
  // its position.
  const std::vector<ConnectedMonitor> connected = {{kLeft}, {{"HDMI-1", 0, 1440, 1920, 1080}}};
  // By name and size, wherever it now stands.
  EXPECT_EQ(find_recorded_monitor(kRight, connected), connected[1].key);
  // By position and size when the name differs.
  EXPECT_EQ(find_recorded_monitor({"other", 0, 0, 2560, 1440}, connected), kLeft);
  // By name alone as a last resort; a nameless monitor never matches by name.
  EXPECT_EQ(find_recorded_monitor({"HDMI-1", 9, 9, 800, 600}, connected), connected[1].key);
  EXPECT_EQ(find_recorded_monitor({std::nullopt, 9, 9, 800, 600}, connected), std::nullopt);
  EXPECT_TRUE(same_monitor(kRight, {"HDMI-1", 0, 0, 1920, 1080}));
  // Without names, equal size is not enough: the positions 0 and 5 differ.
  EXPECT_FALSE(same_monitor({std::nullopt, 0, 0, 1920, 1080}, {std::nullopt, 5, 0, 1920, 1080}));
}

TEST(WindowMemoryLogic, OffsetsKeepAtMostSixteenPixelsOutside) {
  struct Case {
    int offset;
    unsigned size, extent;
    int expected;
  };
  // The allowed range is -16 to extent - size + 16, here 1920 - 800 + 16 = 1136. A window as wide
  // as the monitor or wider gets 0, not the 16 that the formula would permit.
  const Case cases[] = {
      {100, 800, 1920, 100}, {-40, 800, 1920, -16}, {1500, 800, 1920, 1136},
      {-16, 800, 1920, -16}, {50, 1920, 1920, 0},   {50, 2000, 1920, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_offset(c.offset, c.size, c.extent), c.expected) << c.offset << " " << c.size;
  }
  // The offset is limited first and the monitor's origin added afterwards: -100 becomes -16,
  // giving x = 2544. In the same way y = 5000 becomes 496.
  EXPECT_EQ(place_position(kRight, -100, 5000, {800, 600}).x, 2560 - 16);
  EXPECT_EQ(place_position(kRight, -100, 5000, {800, 600}).y, 1080 - 600 + 16);
}

TEST(WindowMemoryLogic, FitSizeUsesTheWorkArea) {
  const std::vector<ConnectedMonitor> connected = {{kRight, 1920, 1040}};
  // The limit is the work area's 1040, not the monitor's full height of 1080.
  EXPECT_EQ(fit_size(kRight, {2000, 2000}, connected).h, 1040u);
  EXPECT_EQ(fit_size(kLeft, {3000, 1000}, connected).w, 2560u);  // not connected: its own size
}

TEST(WindowMemoryLogic, SixteenSlotsAndTheLeastRecentlyUsedGoes) {
  Memory memory;
  // Each call advances the clock and stamps the slot with it, so k00 gets 1 and k15 gets 16.
  // Overwriting k00 then stamps it 17, which leaves k01 with the oldest stamp, 2.
  for (int i = 0; i < 16; ++i) remember_placement(memory, fmt::format("k{:02}", i), at(kLeft, i, i));
  remember_placement(memory, "k00", at(kLeft, 1, 1));  // overwriting never removes
  EXPECT_EQ(memory.layouts.size(), 16u);
  remember_placement(memory, "new", at(kLeft, 0, 0));
  EXPECT_EQ(memory.layouts.size(), 16u);
  EXPECT_FALSE(memory.layouts.contains("k01"));  // smallest `used`
  EXPECT_TRUE(memory.layouts.contains("k00"));
  // Sixteen inserts, one overwrite and one new key make 18; overwrites count as use.
  EXPECT_EQ(memory.clock, 18u);

  // A file holding more than 16 is read whole; each new key removes one.
  Memory big;
  // All twenty slots share the stamp 5, so only the tie-break on the key can decide which one
  // goes.
  for (int i = 0; i < 20; ++i) big.layouts[fmt::format("b{:02}", i)] = Slot{at(kLeft, 0, 0), 5};
  big.clock = 5;
  auto read = parse_memory(serialize_memory(big));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->layouts.size(), 20u);
  remember_placement(*read, "b05", at(kLeft, 9, 9));  // an overwrite keeps all 20
  EXPECT_EQ(read->layouts.size(), 20u);
  remember_placement(*read, "fresh", at(kLeft, 0, 0));
  EXPECT_EQ(read->layouts.size(), 20u);
  EXPECT_FALSE(read->layouts.contains("b00"));  // among equal `used`, the smallest key
  EXPECT_TRUE(read->layouts.contains("b05"));
}

TEST(WindowMemoryLogic, PlacementsOfMaximizedWindows) {
  const Slot same{{kLeft, 100, 50, 1600, 900, false}, 1};
  // A maximized window's own rectangle is just the screen, so the slot's normal rectangle is kept
  // and only the flag changes.
  EXPECT_EQ(placement_for_record(kLeft, {0, 0}, {2560, 1440}, true, &same),
            (Placement{kLeft, 100, 50, 1600, 900, true}));
  // With no slot to draw on, three quarters of the monitor is used, centred: 2560 becomes 1920,
  // leaving (2560 - 1920) / 2 = 320 on the left.
  EXPECT_EQ(placement_for_record(kLeft, {0, 0}, {2560, 1440}, true, nullptr),
            (Placement{kLeft, 320, 180, 1920, 1080, true}));
  const Slot elsewhere{{kLeft, 10, 10, 2400, 900, false}, 1};
  // A slot from another monitor lends only its size. The width 2400 is cut to 1920 and the result
  // centred, so y = (1080 - 900) / 2 = 90.
  EXPECT_EQ(placement_for_record(kRight, {2560, 0}, {1920, 1080}, true, &elsewhere),
            (Placement{kRight, 0, 90, 1920, 900, true}));
  // When not maximized, the real rectangle counts and the slot is ignored: x = 2600 - 2560 = 40.
  EXPECT_EQ(placement_for_record(kRight, {2600, 30}, {1000, 700}, false, &elsewhere),
            (Placement{kRight, 40, 30, 1000, 700, false}));
}

TEST(WindowMemoryLogic, FileFormat) {
  Memory memory;
  remember_placement(memory, "1920x1080", {{std::nullopt, 0, 0, 1920, 1080}, -8, 20, 1540, 880, false});
  const std::string text = serialize_memory(memory);
  // The comparison is exact, so field order, the null for a missing name and the absence of spaces
  // are all part of the format.
  EXPECT_EQ(text,
            R"({"layouts":{"1920x1080":{"placement":{"monitor":{"name":null,"x":0,"y":0,"w":1920,"h":1080},)"
            R"("rel_x":-8,"rel_y":20,"w":1540,"h":880,"maximized":false},"used":1}},"clock":1})");
  auto back = parse_memory(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layouts.at("1920x1080").placement.rel_x, -8);

  // Records may be arrays of their values; extra keys are skipped.
  EXPECT_TRUE(parse_memory(R"({"layouts":{"k":[[["A",0,0,10,10],1,2,3,4,true],7]},"clock":7,"x":1})"));
  // The name is the one field shown here that may be left out; a missing clock makes the whole
  // text unreadable.
  EXPECT_EQ(parse_placement(R"({"monitor":{"x":1,"y":2,"w":3,"h":4},"rel_x":0,"rel_y":0,"w":5,"h":6,"maximized":false})")
                ->monitor.name,
            std::nullopt);
  for (const char* bad : {
           R"({"layouts":{},"clock":1} x)",                     // trailing characters
           R"({"layouts":{}})",                                 // missing field
           R"({"layouts":{},"clock":1.0})",                     // not an integer
           R"({"layouts":{},"clock":-1})",                      // out of range
           R"({"layouts":{"k":{"placement":{},"used":1}},"clock":1})",
           "",
       }) {
    // Any one of these defects rejects the whole text; no partly filled memory is returned.
    EXPECT_FALSE(parse_memory(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace ferrowick::window_memory
