#pragma once
// Window-position memory, the pure part: records, keys and texts, monitor
// matching, geometry rules and the file format. No window, clock or file here.
// All positions and sizes are physical pixels.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ferrowick::window_memory {

struct MonitorKey {
  std::optional<std::string> name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // Exact equality: position, size and name (two missing names are equal).
  bool operator==(const MonitorKey&) const = default;
};

struct Placement {
  MonitorKey monitor;
  std::int32_t rel_x = 0;
  std::int32_t rel_y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool maximized = false;
  bool operator==(const Placement&) const = default;
};

struct Slot {
  Placement placement;
  std::uint64_t used = 0;
};

struct Memory {
  std::map<std::string, Slot> layouts;  // ordered by the key's bytes
  std::uint64_t clock = 0;
};

inline constexpr std::size_t kMaxSlots = 16;

// A connected monitor as the desktop reports it.
struct ConnectedMonitor {
  MonitorKey key;
  std::optional<std::uint32_t> work_w = std::nullopt;  // the area not covered by panels
  std::optional<std::uint32_t> work_h = std::nullopt;
  double scale_factor = 1.0;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct Size {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// What describe_window prints; each query may have failed.
struct WindowSnapshot {
  std::optional<Point> position;
  std::optional<Size> size;
  std::optional<MonitorKey> monitor;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
};

std::vector<MonitorKey> keys_of(const std::vector<ConnectedMonitor>& monitors);

// "1920x1080+2560x1440": sizes only, sorted, so the order of listing is irrelevant.
std::string monitor_combo_key(const std::vector<MonitorKey>& monitors);
// "name@x,y,wxh" per monitor, sorted, joined with "|".
std::string monitor_signature(const std::vector<MonitorKey>& monitors);
std::string describe_monitor(const MonitorKey& monitor);
std::string describe_monitors(const std::vector<MonitorKey>& monitors, const std::optional<MonitorKey>& primary);
std::string describe_window(const WindowSnapshot& window);
std::string format_placement(const Placement& placement);

bool same_monitor(const MonitorKey& a, const MonitorKey& b);
// By name and size, else by position and size, else by name alone.
std::optional<MonitorKey> find_recorded_monitor(const MonitorKey& recorded,
                                                const std::vector<ConnectedMonitor>& connected);

// The size limited to the monitor's work area (its own size when the monitor
// is not among the connected ones or has no known work area).
Size fit_size(const MonitorKey& monitor, Size size, const std::vector<ConnectedMonitor>& connected);
// Keeps at most 16 pixels of the window outside its monitor.
std::int32_t clamp_offset(std::int32_t offset, std::uint32_t size, std::uint32_t extent);
Point place_position(const MonitorKey& monitor, std::int32_t rel_x, std::int32_t rel_y, Size size);
// Centred offset of `size` on `extent` (0 when it does not fit).
std::int32_t centred_offset(std::uint32_t extent, std::uint32_t size);

// Raises the clock, stores the slot and, when the key was new and the map now
// holds more than 16, drops the least recently used slot (the smallest key
// among equal `used`).
void remember_placement(Memory& memory, const std::string& key, const Placement& placement);

// The placement to record for a window at `position` with `size` on
// `current` (maximized windows keep the geometry to restore to).
Placement placement_for_record(const MonitorKey& current, Point position, Size size, bool maximized,
                               const Slot* slot);

// File format: compact JSON, members in declaration order. Reading accepts a
// record as an object or as an array of its values; any error gives nullopt.
std::string serialize_memory(const Memory& memory);
std::optional<Memory> parse_memory(const std::string& text);
std::optional<Placement> parse_placement(const std::string& text);

}  // namespace ferrowick::window_memory
