/*
 * Turns monitor lists into text keys, matches recorded monitors to connected ones, works out
 * window positions and sizes, and converts the memory to and from JSON. Nothing is kept between
 * calls: the caller owns the Memory, and remember_placement updates it in place. When recording,
 * placement_for_record makes offsets relative to a monitor, and remember_placement files the
 * result under a key. When restoring, find_recorded_monitor yields the monitor as it is connected
 * now, and fit_size and place_position work from that key. Parsing is strict and reports a failure
 * as nullopt.
 */
#include "ferrowick/window_memory/logic.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace ferrowick::window_memory {
namespace {

using Json = nlohmann::ordered_json;

std::string name_or_unknown(const MonitorKey& monitor) { return monitor.name.value_or("?"); }

// Sorting compares text, not numbers, so "1920x1080" comes before "800x600". Equal parts are kept:
// two monitors of the same size give "1920x1080+1920x1080", which differs from the key of one.
std::string joined_sorted(std::vector<std::string> parts, std::string_view separator) {
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Strict readers for the file: exact types, in range.
template <class T>
bool read_integer(const Json& value, T& out) {
  if (!value.is_number_integer()) return false;
  if constexpr (std::is_signed_v<T>) {
    // The parser stores 5 as unsigned and -5 as signed, so a signed target must accept both kinds.
    // The unsigned kind is checked first, because a value above the int64 range would turn
    // negative if it were read as int64.
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
      out = static_cast<T>(v);
      return true;
    }
    const auto v = value.get<std::int64_t>();
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  } else {
    // Parsed negative numbers have the signed kind, so they are refused here instead of wrapping
    // to a large value.
    if (!value.is_number_unsigned()) return false;
    const auto v = value.get<std::uint64_t>();
    if (v > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(v);
  }
  return true;
}

// A record given as an object (by field name) or an array (by position).
const Json* field(const Json& record, std::size_t index, const char* name) {
  // The result points into `record` and is valid only as long as that is. Surplus array elements
  // and unknown members go unnoticed, since readers ask just for the ones they know.
  if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
  if (!record.is_object()) return nullptr;
  auto it = record.find(name);
  return it == record.end() ? nullptr : &*it;
}

// A missing name and a null name both give a key without a name, but a name of another type fails
// the record. In array form the name still takes place 0, as in [null,0,0,1920,1080].
std::optional<MonitorKey> read_monitor(const Json& record) {
  if (!record.is_object() && !record.is_array()) return std::nullopt;
  MonitorKey key;
  if (const Json* name = field(record, 0, "name"); name && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    key.name = name->get<std::string>();
  }
  const Json *x = field(record, 1, "x"), *y = field(record, 2, "y"), *w = field(record, 3, "w"),
             *h = field(record, 4, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  if (!read_integer(*x, key.x) || !read_integer(*y, key.y) || !read_integer(*w, key.w) || !read_integer(*h, key.h)) {
    return std::nullopt;
  }
  return key;
}

// The positions 0 to 5 follow the order in which placement_json writes the members; change both
// together. `maximized` must be a JSON boolean, so 0 or 1 fails the record.
std::optional<Placement> read_placement(const Json& record) {
  if (!record.is_object() && !record.is_array()) return std::nullopt;
  const Json* monitor = field(record, 0, "monitor");
  const Json *rel_x = field(record, 1, "rel_x"), *rel_y = field(record, 2, "rel_y"), *w = field(record, 3, "w"),
             *h = field(record, 4, "h"), *maximized = field(record, 5, "maximized");
  if (!monitor || !rel_x || !rel_y || !w || !h || !maximized || !maximized->is_boolean()) return std::nullopt;
  auto key = read_monitor(*monitor);
  if (!key) return std::nullopt;
  Placement placement;
  placement.monitor = *key;
  if (!read_integer(*rel_x, placement.rel_x) || !read_integer(*rel_y, placement.rel_y) ||
      !read_integer(*w, placement.w) || !read_integer(*h, placement.h)) {
    return std::nullopt;
  }
  placement.maximized = maximized->get<bool>();
  return placement;
}

std::optional<Slot> read_slot(const Json& record) {
  if (!record.is_object() && !record.is_array()) return std::nullopt;
  const Json *placement = field(record, 0, "placement"), *used = field(record, 1, "used");
  if (!placement || !used) return std::nullopt;
  Slot slot;
  auto read = read_placement(*placement);
  if (!read || !read_integer(*used, slot.used)) return std::nullopt;
  slot.placement = *read;
  return slot;
}

Json monitor_json(const MonitorKey& key) {
  Json out = Json::object();
  // Null stands for a missing name, and read_monitor turns it back into one.
  out["name"] = key.name ? Json(*key.name) : Json(nullptr);
  out["x"] = key.x;
  out["y"] = key.y;
  out["w"] = key.w;
  out["h"] = key.h;
  return out;
}

Json placement_json(const Placement& placement) {
  Json out = Json::object();
  out["monitor"] = monitor_json(placement.monitor);
  out["rel_x"] = placement.rel_x;
  out["rel_y"] = placement.rel_y;
  out["w"] = placement.w;
  out["h"] = placement.h;
  out["maximized"] = placement.maximized;
  return out;
}

std::optional<Json> parse_whole(const std::string& text) {
  // The false argument turns exceptions off, so a syntax error comes back as a discarded value.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

std::vector<MonitorKey> keys_of(const std::vector<ConnectedMonitor>& monitors) {
  std::vector<MonitorKey> keys;
  for (const auto& monitor : monitors) keys.push_back(monitor.key);
  return keys;
}

std::string monitor_combo_key(const std::vector<MonitorKey>& monitors) {
  std::vector<std::string> parts;
  for (const auto& m : monitors) parts.push_back(fmt::format("{}x{}", m.w, m.h));
  return joined_sorted(std::move(parts), "+");
}

// Holds names and positions, unlike monitor_combo_key. Swapping the places of two monitors of
// different size changes this text but leaves the combination key as it was.
std::string monitor_signature(const std::vector<MonitorKey>& monitors) {
  std::vector<std::string> parts;
  for (const auto& m : monitors) parts.push_back(fmt::format("{}@{},{},{}x{}", name_or_unknown(m), m.x, m.y, m.w, m.h));
  return joined_sorted(std::move(parts), "|");
}

std::string describe_monitor(const MonitorKey& m) {
  return fmt::format("{}@({},{}) {}x{}", name_or_unknown(m), m.x, m.y, m.w, m.h);
}

std::string describe_monitors(const std::vector<MonitorKey>& monitors, const std::optional<MonitorKey>& primary) {
  std::string out;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (i) out += ", ";
    if (primary && *primary == monitors[i]) out += "[主]";
    out += describe_monitor(monitors[i]);
  }
  return out;
}

std::string describe_window(const WindowSnapshot& w) {
  const std::string position = w.position ? fmt::format("({},{})", w.position->x, w.position->y) : "?";
  const std::string size = w.size ? fmt::format("{}x{}", w.size->w, w.size->h) : "?";
  const std::string monitor = w.monitor ? describe_monitor(*w.monitor) : "无";
  return fmt::format("pos={} size={} 屏={} visible={} min={} max={}", position, size, monitor, w.visible, w.minimized,
                     w.maximized);
}

std::string format_placement(const Placement& p) {
  return fmt::format("屏 {} 偏移({},{}) {}x{}{}", describe_monitor(p.monitor), p.rel_x, p.rel_y, p.w, p.h,
                     p.maximized ? " 最大化" : "");
}

// Two monitors without names never match on size alone; they must also stand at the same position.
// The second test ignores names, so a monitor reported under another name still matches in its old
// place.
bool same_monitor(const MonitorKey& a, const MonitorKey& b) {
  if (a.name && a.name == b.name && a.w == b.w && a.h == b.h) return true;
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Each rule gets its own pass over the list, so a better match late in the list beats a weaker one
// before it. With A recorded at (0,0), and now B at (0,0) and A at (1920,0), all 1920x1080, the
// first pass picks A. The result is the connected key, so offsets apply to where the monitor
// stands now.
std::optional<MonitorKey> find_recorded_monitor(const MonitorKey& recorded,
                                                const std::vector<ConnectedMonitor>& connected) {
  for (const auto& c : connected) {
    if (recorded.name && c.key.name == recorded.name && c.key.w == recorded.w && c.key.h == recorded.h) return c.key;
  }
  for (const auto& c : connected) {
    if (c.key.x == recorded.x && c.key.y == recorded.y && c.key.w == recorded.w && c.key.h == recorded.h) return c.key;
  }
  // Reached when the named monitor changed its resolution: the returned size then differs from the
  // recorded one, so a stored window size may no longer fit.
  for (const auto& c : connected) {
    if (recorded.name && c.key.name == recorded.name) return c.key;
  }
  return std::nullopt;
}

Size fit_size(const MonitorKey& monitor, Size size, const std::vector<ConnectedMonitor>& connected) {
  Size limit{monitor.w, monitor.h};
  for (const auto& c : connected) {
    // Exact equality, so pass a key taken from `connected`. A recorded key whose monitor has since
    // moved misses its entry and gets the full monitor size as the limit.
    if (c.key == monitor && c.work_w && c.work_h) {
      limit = {*c.work_w, *c.work_h};
      break;
    }
  }
  // Width and height are limited separately and never grow: 2000x800 within 1920x1040 becomes
  // 1920x800.
  return {std::min(size.w, limit.w), std::min(size.h, limit.h)};
}

std::int32_t clamp_offset(std::int32_t offset, std::uint32_t size, std::uint32_t extent) {
  // Widened to 64 bits, since an unsigned difference would wrap when the window is larger than the
  // monitor. With extent 1920 and size 800 the slack is 1120, so offsets from -16 to 1136 are
  // kept. A window that fills or exceeds the extent goes to offset 0.
  const std::int64_t slack = static_cast<std::int64_t>(extent) - static_cast<std::int64_t>(size);
  if (slack <= 0) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, -16, slack + 16));
}

// Adds the clamped offsets to the monitor's origin, which may be negative. The clamp uses the full
// monitor size, not the work area. `size` must be the size the window will really get, or the
// limits are wrong.
Point place_position(const MonitorKey& monitor, std::int32_t rel_x, std::int32_t rel_y, Size size) {
  return {monitor.x + clamp_offset(rel_x, size.w, monitor.w), monitor.y + clamp_offset(rel_y, size.h, monitor.h)};
}

std::int32_t centred_offset(std::uint32_t extent, std::uint32_t size) {
  const std::int64_t slack = static_cast<std::int64_t>(extent) - static_cast<std::int64_t>(size);
  // Odd slack rounds down: 1920 less 801 leaves 1119, giving 559.
  return slack <= 0 ? 0 : static_cast<std::int32_t>(slack / 2);
}

void remember_placement(Memory& memory, const std::string& key, const Placement& placement) {
  // Raised before the slot is stored, so the new slot carries the highest `used` as long as the
  // clock was not behind the stored ones. That keeps the eviction below from choosing the slot
  // just added.
  memory.clock += 1;
  const bool added = memory.layouts.insert_or_assign(key, Slot{placement, memory.clock}).second;
  // Only a new key makes room; a file that already holds more than 16 slots
  // shrinks by one per new key, never on an overwrite.
  if (!added || memory.layouts.size() <= kMaxSlots) return;
  auto oldest = memory.layouts.begin();
  for (auto it = memory.layouts.begin(); it != memory.layouts.end(); ++it) {
    if (it->second.used < oldest->second.used) oldest = it;  // keys ascend, so ties keep the smallest key
  }
  memory.layouts.erase(oldest);
}

Placement placement_for_record(const MonitorKey& current, Point position, Size size, bool maximized,
                               const Slot* slot) {
  // Offsets are relative to the monitor's origin, so the placement still makes sense after the
  // desktop arrangement shifts. A window at x 2020 on a monitor starting at 1920 is stored as 100.
  if (!maximized) {
    return {current, position.x - current.x, position.y - current.y, size.w, size.h, false};
  }
  // `position` and `size` are ignored for a maximized window, as they describe its maximized
  // state. On the same monitor the earlier geometry is carried over, under the current key.
  if (slot && same_monitor(slot->placement.monitor, current)) {
    const auto& s = slot->placement;
    return {current, s.rel_x, s.rel_y, s.w, s.h, true};
  }
  // On another monitor the old offsets mean nothing, so the old size is cut to fit and centred.
  // Without a slot the window gets three quarters: 1920x1080 gives 1440x810 at offset (240,135).
  Size restore = slot ? Size{std::min(current.w, slot->placement.w), std::min(current.h, slot->placement.h)}
                      : Size{current.w * 3 / 4, current.h * 3 / 4};
  return {current, centred_offset(current.w, restore.w), centred_offset(current.h, restore.h), restore.w, restore.h,
          true};
}

std::string serialize_memory(const Memory& memory) {
  Json layouts = Json::object();
  for (const auto& [key, slot] : memory.layouts) {
    Json record = Json::object();
    record["placement"] = placement_json(slot.placement);
    record["used"] = slot.used;
    layouts[key] = std::move(record);
  }
  Json out = Json::object();
  out["layouts"] = std::move(layouts);
  out["clock"] = memory.clock;
  return out.dump();
}

std::optional<Memory> parse_memory(const std::string& text) {
  auto parsed = parse_whole(text);
  if (!parsed || (!parsed->is_object() && !parsed->is_array())) return std::nullopt;
  const Json *layouts = field(*parsed, 0, "layouts"), *clock = field(*parsed, 1, "clock");
  if (!layouts || !clock || !layouts->is_object()) return std::nullopt;
  Memory memory;
  if (!read_integer(*clock, memory.clock)) return std::nullopt;
  for (const auto& [key, value] : layouts->items()) {
    auto slot = read_slot(value);
    // One bad slot rejects the whole text, so a caller never gets a partly read memory. The number
    // of slots is not limited here.
    if (!slot) return std::nullopt;
    memory.layouts[key] = *slot;
  }
  return memory;
}

// Reads a text that is a single placement record, with no slot or clock around it.
std::optional<Placement> parse_placement(const std::string& text) {
  auto parsed = parse_whole(text);
  if (!parsed) return std::nullopt;
  return read_placement(*parsed);
}

}  // namespace ferrowick::window_memory
